// The subcommands of qorcat. Each takes the arguments after its own name
// and returns the process exit status. A new command is one function here
// and one entry in the table of qorcat_main.cpp.
#pragma once

#include <span>
#include <string_view>

namespace qorcat::cli {

struct Command {
  std::string_view name;
  std::string_view summary;  // one line for qorcat --help
  int (*run)(std::span<char* const> args);
};

int RunApproveCommand(std::span<char* const> args);
int RunSetupCommand(std::span<char* const> args);
int RunRulesCommand(std::span<char* const> args);
int RunDecodeCommand(std::span<char* const> args);
int RunTraceCommand(std::span<char* const> args);
int RunReversalsCommand(std::span<char* const> args);
int RunLoadCommand(std::span<char* const> args);
int RunConfigCommand(std::span<char* const> args);

}  // namespace qorcat::cli
