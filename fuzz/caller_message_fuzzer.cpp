// The helpers that read and build host messages in callers' memory
// (QorCat_MessageField, QorCat_BuildMessage). Input parts: a message, the
// field index (one byte, read as signed), the output size (one byte), and
// the four texts to build a message from (terminal id, transaction code,
// short code, data fields).
//
// Properties: nothing is written at or past the stated size; a field read
// is zero-terminated, holds no FS and lies inside the message; a failure
// leaves an empty text. A message that is built passes every frame check,
// and its fields read back as the texts it was built from.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "framing/caller_message.h"
#include "framing/data_field.h"
#include "framing/frame_check.h"
#include "framing/message_layout.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "qorcatssl.h"

namespace {

using namespace qorcat::framing;

constexpr char kUntouched = '#';
constexpr std::size_t kOutCapacity = 300;

void CheckFieldRead(std::span<const std::uint8_t> message, int index,
                    int size) {
  std::array<char, kOutCapacity> out;
  out.fill(kUntouched);
  const int result =
      ReadCallerField(message.data(), static_cast<int>(message.size()), index,
                      out.data(), size);
  QORCAT_FUZZ_CHECK(std::all_of(out.begin() + std::max(size, 0), out.end(),
                                [](char c) { return c == kUntouched; }));
  if (size < 1) {
    QORCAT_FUZZ_CHECK(result == QORCAT_BAD_ARGUMENT);
    return;
  }
  if (result < 0) {
    QORCAT_FUZZ_CHECK(result >= QORCAT_NO_SUCH_FIELD &&
                      result <= QORCAT_BAD_ARGUMENT && out[0] == '\0');
    return;
  }
  QORCAT_FUZZ_CHECK(result < size && out[result] == '\0');
  const std::string_view field(out.data(), static_cast<std::size_t>(result));
  QORCAT_FUZZ_CHECK(field.find(static_cast<char>(kFs)) == field.npos);
  const std::string_view whole(reinterpret_cast<const char*>(message.data()),
                               message.size());
  QORCAT_FUZZ_CHECK(whole.find(field, kDataAreaOffset + 1) != whole.npos);
}

void CheckBuild(qorcat::fuzz::InputParts& parts, int size) {
  const std::string terminal(parts.NextText());
  const std::string code(parts.NextText());
  const std::string shortCode(parts.NextText());
  const std::string fields(parts.NextText());
  std::array<std::uint8_t, kOutCapacity> message;
  message.fill(static_cast<std::uint8_t>(kUntouched));
  const int result = BuildCallerMessage(
      {terminal.c_str(), code.c_str(), shortCode.c_str(), fields.c_str()},
      message.data(), size);
  const std::size_t written = result > 0 ? static_cast<std::size_t>(result) : 0;
  QORCAT_FUZZ_CHECK(
      std::all_of(message.begin() + written, message.end(),
                  [](std::uint8_t byte) { return byte == kUntouched; }));
  if (result < 0) return;
  QORCAT_FUZZ_CHECK(result <= size);
  const auto built = std::span(message).first(written);
  QORCAT_FUZZ_CHECK(!CheckFrame(built).Any() && DeclaredMessage(built));
  // The texts as the builder read them: up to their first zero byte.
  const std::string_view data(fields.c_str());
  for (int k = 1; FindFieldOfText(data, k - 1); ++k) {
    std::array<char, kOutCapacity> out{};
    const auto expected = FindFieldOfText(data, k - 1);
    const int length = ReadCallerField(built.data(), result, k, out.data(),
                                       static_cast<int>(out.size()));
    QORCAT_FUZZ_CHECK(length >= 0 && std::string_view(out.data()) == *expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  qorcat::fuzz::InputParts parts({data, size});
  const auto message = parts.Next();
  const int index = static_cast<std::int8_t>(parts.NextByte());
  const int outSize = parts.NextByte();
  CheckFieldRead(message, index, outSize);
  CheckBuild(parts, outSize);
  return 0;
}
