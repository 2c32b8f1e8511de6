// qorcat: calls the library's exports the way a POS program does.
#include <cstdio>
#include <cstring>
#include <span>

#include "commands.h"

namespace {

constexpr char kUsage[] =
    "usage: qorcat COMMAND [options]\n"
    "  approve [--h2] [--terminal ID] [--code CODE] [--account TEXT]\n"
    "          [--amount DIGITS] [--request FILE]\n"
    "          [--signature-bmp FILE | --signature-image FILE |\n"
    "           --signature-payload TEXT]\n"
    "  setup FIRSTID SECONDID\n"
    "  rules [--terminal ID] [--short-names] DIR\n"
    "  decode FILE\n"
    "  trace FILE [--last N]\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::span<char* const> args(argv + 2,
                                    static_cast<std::size_t>(argc - 2));
  const char* command = argv[1];
  if (std::strcmp(command, "approve") == 0) {
    return qorcat::cli::RunApproveCommand(args);
  }
  if (std::strcmp(command, "setup") == 0) {
    return qorcat::cli::RunSetupCommand(args);
  }
  if (std::strcmp(command, "rules") == 0) {
    return qorcat::cli::RunRulesCommand(args);
  }
  if (std::strcmp(command, "decode") == 0) {
    return qorcat::cli::RunDecodeCommand(args);
  }
  if (std::strcmp(command, "trace") == 0) {
    return qorcat::cli::RunTraceCommand(args);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
