#include "framing/caller_message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framing/caller_text.h"
#include "framing/data_field.h"
#include "framing/frame_check.h"
#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "framing/text_up_to_zero.h"
#include "qorcatssl.h"

namespace qorcat::framing {
namespace {

// Header and FS before the data fields; ETX and the CRC after them.
constexpr std::size_t kFrameAroundFields = kDataAreaOffset + 1 + 1 + kCrcSize;
// A placeholder: an approval writes its own serial number there.
constexpr std::string_view kNoSerial = "0000";

// The caller's text if it fits its place of width characters; reads at
// most width + 1 characters of it.
std::optional<std::string_view> HeaderText(const char* text,
                                           std::size_t width) {
  const std::string_view read = TextUpToZero(text, width + 1);
  if (read.size() > width) return std::nullopt;
  return read;
}

}  // namespace

int BuildCallerMessage(const CallerMessageTexts& texts, unsigned char* message,
                       int size) noexcept {
  if (message == nullptr || size < 1) return QORCAT_BAD_ARGUMENT;
  const auto terminalId = HeaderText(texts.terminalId, kTerminalIdSize);
  const auto code = HeaderText(texts.transactionCode, kTransactionCodeSize);
  const auto shortCode = HeaderText(texts.shortCode, kShortCodeSize);
  if (!terminalId || !code || !shortCode) return QORCAT_BAD_ARGUMENT;
  // Read no further than the longest message: enough to tell a text too
  // long for any message.
  const std::string_view fields =
      TextUpToZero(texts.dataFields, kMaxRequestLength);
  const std::size_t total = kFrameAroundFields + fields.size();
  if (total > static_cast<std::size_t>(size) ||
      total > static_cast<std::size_t>(kMaxRequestLength)) {
    return QORCAT_DOES_NOT_FIT;
  }
  // The joined fields are the data area as it stands after its first FS.
  const std::string_view dataArea[] = {fields};
  const auto built =
      BuildMessage(std::span(message, total),
                   {*terminalId, ' ', kNoSerial, *code, *shortCode}, dataArea);
  return built ? static_cast<int>(*built) : QORCAT_DOES_NOT_FIT;
}

int ReadCallerField(const unsigned char* message, int length, int index,
                    char* out, int size) noexcept {
  if (out == nullptr || size < 1) return QORCAT_BAD_ARGUMENT;
  if (message == nullptr || length < 0) {
    return RefuseWithEmptyText(QORCAT_BAD_ARGUMENT, out, size);
  }
  const auto declared =
      DeclaredMessage(std::span(message, static_cast<std::size_t>(length)));
  if (!declared) {
    return RefuseWithEmptyText(QORCAT_MALFORMED_MESSAGE, out, size);
  }
  // The data area ends before ETX, or at a zero byte before that.
  const std::size_t etxOffset = declared->size() - 1 - kCrcSize;
  const std::string_view dataArea =
      TextUpToZero(*declared, kDataAreaOffset, etxOffset - kDataAreaOffset);
  const auto field = index >= 1 ? FindFieldOfText(dataArea, index)
                                : std::optional<std::string_view>{};
  if (!field) return RefuseWithEmptyText(QORCAT_NO_SUCH_FIELD, out, size);
  return PutCallerText(*field, out, size);
}

}  // namespace qorcat::framing
