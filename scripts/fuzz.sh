#!/usr/bin/env bash
# Builds the libFuzzer targets (build-fuzz/, clang with ASan and UBSan) and
# runs them one at a time, each from its working corpus, its seeds and its
# regression corpus (fuzz/regressions/TARGET), then prints executions,
# executions a second and coverage per target.
#   scripts/fuzz.sh [--time S] [--runs N] [--jobs J] [--fresh] [TARGET...]
#     --time S  seconds per target (default 600)
#     --runs N  also stop a target after N executions
#     --jobs J  one campaign in J processes at once (libFuzzer's fork
#               mode), for a target too slow for one core; the executions
#               are those of all of them
#     --fresh   start from the seeds and regressions alone: the working
#               corpus of an earlier run is dropped
#     TARGET    e.g. ini_text; all targets when none is named
# A crash, a sanitizer report or a failed property leaves its input in
# build-fuzz/artifacts/TARGET/ and makes the script exit 1 (after the
# other targets ran); keep such an input in fuzz/regressions/TARGET/.
# QORCAT_FUZZ_BUILD names another build directory than build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
runs=-1
jobs=1
fresh=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    -*) echo "usage: scripts/fuzz.sh [--time S] [--runs N] [--jobs J] [--fresh] [TARGET...]" >&2
        exit 64 ;;
    *) targets+=("$1"); shift ;;
  esac
done

scripts/install-deps.sh --fuzz
build=${QORCAT_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DQORCAT_FUZZ=ON \
  -DQORCAT_WERROR=ON -DQORCAT_BUILD_TESTS=OFF -DQORCAT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qorcat_fuzz -j"$(nproc)"
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    targets+=("${program##*/fuzz_}")
  done
fi

rm -rf "$build/seeds"
"$build/fuzz/make_seeds" "$build/seeds" scenarios
# Files the targets write go to a directory of this run, in memory when
# the machine has /dev/shm (the toolkit flushes every file it stores).
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/qorcat-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failed=()
summary=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  [ $fresh -eq 1 ] && rm -rf "$corpus"
  mkdir -p "$corpus" "$build/artifacts/$target" "$build/logs"
  inputs=("$corpus")
  for extra in "$build/seeds/$target" "fuzz/regressions/$target"; do
    [ -d "$extra" ] && inputs+=("$extra")
  done
  log="$build/logs/$target.log"
  echo "== $target: ${seconds}s"
  status=0
  fork=()
  [ "$jobs" -gt 1 ] && fork=(-fork="$jobs")
  TMPDIR="$scratch" "$build/fuzz/fuzz_$target" "${inputs[@]}" "${fork[@]}" \
    -max_total_time="$seconds" -runs="$runs" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" </dev/null >"$log" 2>&1 ||
    status=$?
  if [ "$jobs" -gt 1 ]; then
    # Fork mode reports the campaign's totals on its "#N: ... time: Ss"
    # lines.
    last=$(grep -E '^#[0-9]+: ' "$log" | tail -1)
    executions=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")
    elapsed=$(sed -n 's/.* time: \([0-9]*\)s.*/\1/p' <<<"$last")
    rate=$([ -n "$executions" ] && [ "${elapsed:-0}" -gt 0 ] &&
      echo $((executions / elapsed)) || true)
  else
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  fi
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  summary+=("$(printf '%-24s %12s execs %8s exec/s  %s' \
    "$target" "${executions:-?}" "${rate:-?}" "${coverage:-cov: ?}")")
  if [ $status -ne 0 ]; then
    failed+=("$target")
    tail -40 "$log"
  fi
done

echo
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]} (inputs in $build/artifacts/, logs in $build/logs/)"
  exit 1
fi
