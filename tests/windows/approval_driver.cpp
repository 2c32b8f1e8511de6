// One approval through Qor_Approval, for the tests of the host settings
// under Wine: prints each notice and the result, one line each. The host
// settings come from the environment the test gives the process.
#include <cstdio>
#include <vector>

#include "qorcatssl.h"
#include "sample_requests.h"

namespace {

void PrintNotice(const char* text, void*) { std::printf("notice %s\n", text); }

}  // namespace

int main() {
  QorCat_SetNoticeHandler(&PrintNotice, nullptr);
  std::vector<unsigned char> request =
      qorcat::wine::ApprovalRequest("HOST0001");
  std::vector<unsigned char> response(QORCAT_RESPONSE_SIZE);
  const int result =
      Qor_Approval(request.data(), static_cast<int>(request.size()), "",
                   nullptr, 0, response.data());
  std::printf("result %d\n", result);
  return 0;
}
