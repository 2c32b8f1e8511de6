// qorcat setup: secure card-reader setup through H2_Secure_Setup.
#include <cstdio>
#include <string>

#include "commands.h"
#include "common/command_line.h"
#include "exit_status.h"
#include "output.h"
#include "qorcatssl.h"

namespace qorcat::cli {
namespace {

// H2_Secure_Setup reads the first 10 bytes of each identifier.
constexpr std::size_t kLongestId = 10;

}  // namespace

// Runs H2_Secure_Setup once with the two identifiers and maps its result to the exit status.
int RunSetupCommand(std::span<char* const> args) {
  std::string firstId;
  std::string secondId;
  // Builds one callback per operand; each captures its target string by reference and stores the
  // value only when PrintableText returns no rule, so a refused value leaves the target empty.
  const auto take = [](std::string& target) {
    return [&target](std::string_view value) {
      std::string rule = tools::PrintableText(value, kLongestId);
      if (rule.empty()) target = value;
      return rule;
    };
  };
  const tools::Operand operands[] = {
      {"FIRSTID", "the reader's identifier, 1 to 10 characters", take(firstId)},
      {"SECONDID", "the second identifier, 1 to 10 characters",
       take(secondId)}};
  const tools::CommandLine line{
      "qorcat setup",
      "Registers the secure card reader with the host (port 17003) through\n"
      "H2_Secure_Setup. The card-reader library libQorMSR32.so is looked\n"
      "for through LD_LIBRARY_PATH and the system's library directories.",
      {},
      operands,
      "exit status: 0 result 0, 1 any other result, 2 the command line broke\n"
      "a rule.\n"};
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, args))) {
    return *status;
  }
  // The c_str() pointers stay valid for the whole call, as firstId and secondId live until the
  // function returns.
  const int result =
      H2_Secure_Setup(firstId.c_str(), secondId.c_str(), nullptr);
  std::printf("H2_Secure_Setup result %d: %s\n", result,
              ResultMeaning(result).c_str());
  // This result adds a hint on stderr about where the card-reader library is looked for; the exit
  // status is still 1, as for any result but QORCAT_OK.
  if (result == QORCAT_READER_FAILED) {
    std::fputs(
        "the card-reader library libQorMSR32.so is looked for through "
        "LD_LIBRARY_PATH and the system's library directories\n",
        stderr);
  }
  return result == QORCAT_OK ? kExitDone : kExitFailed;
}

}  // namespace qorcat::cli
