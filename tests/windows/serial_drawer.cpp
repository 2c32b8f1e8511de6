// qorcat_serial_drawer COUNT: draws serial numbers through the library as
// a POS program does, and prints each one on its own line, flushed at once,
// after the call that drew it has returned (its successor is then on
// disk). COUNT 0 draws until the process is killed. With a COUNT, the
// last line is the median and the mean time of one call. Built for Linux and
// for Windows from this one source, so both builds can draw the same numbers
// from the same profile (QORCATSSL_PROFILE).
//
// Each draw is an approval whose signature file is missing: it stamps its
// request with the next serial number, then fails before connecting.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "qorcatssl.h"
#include "sample_requests.h"

namespace {

// A notice goes to standard error: a message box would wait for an
// operator.
void PrintNotice(const char* text, void*) {
  std::fprintf(stderr, "notice: %s\n", text);
}

constexpr int kSerialAt = 28;
constexpr int kSerialSize = 4;

// The serial number the draw stamped, or -1 when the call did not fail as
// a draw without a signature file must.
int DrawOne() {
  std::vector<unsigned char> request =
      qorcat::wine::ApprovalRequest("SERIAL01");
  std::vector<unsigned char> response(QORCAT_RESPONSE_SIZE);
  static const std::string missing = "no-such-signature.bmp";
  const int result =
      Qor_Approval(request.data(), static_cast<int>(request.size()), "B",
                   reinterpret_cast<const unsigned char*>(missing.data()),
                   static_cast<int>(missing.size()), response.data());
  if (result != QORCAT_SIGNATURE_FAILED) return -1;
  return std::atoi(std::string(request.begin() + kSerialAt,
                               request.begin() + kSerialAt + kSerialSize)
                       .c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qorcat_serial_drawer COUNT\n");
    return 64;
  }
  const int count = std::atoi(argv[1]);
  QorCat_SetNoticeHandler(PrintNotice, nullptr);
  std::vector<long long> micros;
  for (int i = 0; count == 0 || i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int serial = DrawOne();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (serial < 0) return 1;
    std::printf("%d\n", serial);
    std::fflush(stdout);
    if (count > 0) {
      micros.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(elapsed)
              .count());
    }
  }
  std::sort(micros.begin(), micros.end());
  std::printf("time per draw: median %lld us, mean %lld us\n",
              micros[micros.size() / 2],
              std::accumulate(micros.begin(), micros.end(), 0LL) /
                  static_cast<long long>(micros.size()));
  return 0;
}
