// The host's answer to the setup request, read into the response buffer as
// the conversation reads it. Property: each of the four fields handed to
// the card-reader library ends in a zero byte inside its buffer.
#include <algorithm>
#include <cstring>

#include "fuzz_check.h"
#include "secure/setup_response.h"

namespace {

template <std::size_t N>
bool Terminated(const std::array<char, N>& field) {
  return std::memchr(field.data(), 0, field.size()) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace qorcat;
  secure::SetupResponseBuffer response{};
  std::copy_n(data, std::min(size, transport::kResponseSize), response.begin());
  const secure::UpdateFields fields = secure::ExtractUpdateFields(response);
  QORCAT_FUZZ_CHECK(Terminated(fields.field3) && Terminated(fields.field4) &&
                    Terminated(fields.field5) && Terminated(fields.field6));
  return 0;
}
