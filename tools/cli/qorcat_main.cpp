// qorcat: calls the library's exports the way a POS program does.
#include <array>
#include <cstdio>
#include <new>
#include <span>
#include <string_view>

#include "commands.h"
#include "common/command_line.h"
#include "config/library_config.h"
#include "exit_status.h"
#include "qorcatssl.h"

namespace {

using qorcat::cli::Command;

// Every command: its name, what it does, the function that runs it.
constexpr std::array kCommands = {
    Command{"approve", "one approval through Qor_Approval or H2_Qor_Approval",
            qorcat::cli::RunApproveCommand},
    Command{"setup", "secure card-reader setup through H2_Secure_Setup",
            qorcat::cli::RunSetupCommand},
    Command{"rules", "rule download through Qor_RuleDownload",
            qorcat::cli::RunRulesCommand},
    Command{"decode", "annotate the host messages kept in a file",
            qorcat::cli::RunDecodeCommand},
    Command{"trace", "show the records of a trace file",
            qorcat::cli::RunTraceCommand},
    Command{"reversals", "list, send or drop the owed reversals kept",
            qorcat::cli::RunReversalsCommand},
    Command{"config",
            "the host settings, their sources, and a probe of each host",
            qorcat::cli::RunConfigCommand},
    Command{"load", "many tills making approvals at once, and their figures",
            qorcat::cli::RunLoadCommand},
};

// Commands are listed from kCommands, so the usage text and the dispatch share one table; each
// name is padded to 10 columns.
void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: qorcat COMMAND [OPTIONS] [ARGUMENTS]\n"
      "       qorcat --help | -h | --version\n"
      "Calls the QorCatSSL library's exports as a POS program does.\n\n"
      "commands:\n",
      to);
  for (const Command& command : kCommands) {
    std::fprintf(to, "  %-10.*s%.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), static_cast<int>(command.summary.size()),
                 command.summary.data());
  }
  std::fputs(
      "\n'qorcat COMMAND --help' describes a command and its options.\n\n"
      "exit status of every command: 0 done, 2 the command line broke a rule\n"
      "or a file cannot be read (nothing was sent); setup and rules 1 when\n"
      "the result is not 0; decode 1 when a check fails. qorcat approve:\n",
      to);
  // Appends the approve statuses from the text that exit_status.h keeps.
  std::fputs(qorcat::cli::kApproveExitStatuses, to);
}

}  // namespace

// With no command, the usage goes to stderr with kUsageStatus. --help goes to stdout with status
// 0. Anything else is matched exactly against a command name, and the remaining arguments are
// passed on.
int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return qorcat::tools::kUsageStatus;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  if (first == "--version") {
    // The library the loader found may be another build than qorcat's own.
    std::array<char, 32> loaded{};
    // A negative return means the buffer is not shown. The buffer is zero-filled, and its full 32
    // bytes are given as its size.
    const bool known =
        QorCat_Version(loaded.data(), static_cast<int>(loaded.size())) >= 0;
    std::printf("qorcat %s (library %s)\n", qorcat::config::kLibraryVersion,
                known ? loaded.data() : "version unknown");
    return 0;
  }
  // args leaves out the program name and the command; argc is at least 2 here, so the size is
  // never negative.
  const std::span<char* const> args(argv + 2,
                                    static_cast<std::size_t>(argc - 2));
  for (const Command& command : kCommands) {
    if (command.name != first) continue;
    // What the library would catch, the tool catches too: a message and
    // exit status 1, never an abort.
    try {
      return command.run(args);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "qorcat %s: out of memory\n", argv[1]);
    } catch (...) {
      std::fprintf(stderr, "qorcat %s: failed\n", argv[1]);
    }
    // Reached only after an exception; a command's own status is returned from inside the try.
    return 1;
  }
  // The unknown name goes through Shown before it is printed.
  std::fprintf(stderr, "qorcat: unknown command %s\nTry 'qorcat --help'.\n",
               qorcat::tools::Shown(first).c_str());
  return qorcat::tools::kUsageStatus;
}
