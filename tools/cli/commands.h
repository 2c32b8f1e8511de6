// The subcommands of qorcat. Each takes the arguments after its own name
// and returns the process exit status.
#pragma once

#include <span>

namespace qorcat::cli {

int RunApproveCommand(std::span<char* const> args);
int RunSetupCommand(std::span<char* const> args);
int RunRulesCommand(std::span<char* const> args);
int RunDecodeCommand(std::span<char* const> args);
int RunTraceCommand(std::span<char* const> args);

}  // namespace qorcat::cli
