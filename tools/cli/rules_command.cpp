// qorcat rules: rule download through Qor_RuleDownload.
#include <cstdio>

#include "commands.h"
#include "output.h"
#include "qorcatssl.h"

namespace qorcat::cli {

int RunRulesCommand(std::span<char* const> args) {
  if (args.size() != 1) {
    std::fputs("usage: qorcat rules DIR\n", stderr);
    return 2;
  }
  std::fputs("qorcat rules: rule download is not available in this build\n",
             stderr);
  return 1;
}

}  // namespace qorcat::cli
