#!/usr/bin/env bash
# Checks that every C and C++ file of the project is laid out as the
# project's .clang-format says, with clang-format 14; lists the files that
# deviate and fails if there is one.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the deviating files in place
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --format
fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: scripts/check-format.sh [--fix]" >&2; exit 64 ;;
esac

mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ $fix -eq 1 ]; then
  clang-format-14 -i "${files[@]}"
  exit 0
fi
deviating=()
for file in "${files[@]}"; do
  clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1 ||
    deviating+=("$file")
done
if [ ${#deviating[@]} -ne 0 ]; then
  echo "not formatted as .clang-format says (scripts/check-format.sh --fix):"
  printf '  %s\n' "${deviating[@]}"
  exit 1
fi
echo "clang-format: ${#files[@]} files checked, all formatted"
