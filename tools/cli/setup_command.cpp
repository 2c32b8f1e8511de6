// qorcat setup: secure card-reader setup through H2_Secure_Setup.
#include <cstdio>

#include "commands.h"
#include "output.h"
#include "qorcatssl.h"

namespace qorcat::cli {

int RunSetupCommand(std::span<char* const> args) {
  if (args.size() != 2) {
    std::fputs("usage: qorcat setup FIRSTID SECONDID\n", stderr);
    return 2;
  }
  const int result = H2_Secure_Setup(args[0], args[1], nullptr);
  std::printf("H2_Secure_Setup result %d: %s\n", result, ResultMeaning(result));
  if (result == QORCAT_READER_FAILED) {
    std::fputs(
        "the card-reader library libQorMSR32.so is looked for through "
        "LD_LIBRARY_PATH and the system's library directories\n",
        stderr);
  }
  return result == QORCAT_OK ? 0 : 1;
}

}  // namespace qorcat::cli
