// One secure-module setup, for the test of where the card-reader library
// is loaded from: prints each notice and the result, one line each.
#include <cstdio>

#include "qorcatssl.h"

namespace {

void PrintNotice(const char* text, void*) { std::printf("notice %s\n", text); }

}  // namespace

int main() {
  QorCat_SetNoticeHandler(&PrintNotice, nullptr);
  const int result = H2_Secure_Setup("TERM0001", "SECOND", nullptr);
  std::printf("result %d\n", result);
  return 0;
}
