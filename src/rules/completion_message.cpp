#include "rules/completion_message.h"

#include <algorithm>
#include <string_view>

#include "approval/bcd.h"
#include "approval/crc16.h"
#include "approval/message_layout.h"
#include "signature/signature_codec.h"

namespace qorcat::rules {
namespace {

// Writes value as `width` decimal digits, zero-padded; a value out of
// range is held at the nearest one that fits, so the field keeps its width.
void WriteDigits(std::span<std::uint8_t> into, int value, int width) {
  int limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  value = std::clamp(value, 0, limit - 1);
  for (int i = width - 1; i >= 0; --i) {
    into[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
}

// "%04d%02d%02d%02d%02d%02d" of the date and time.
void WriteDateTime(std::span<std::uint8_t, kDateTimeSize> into,
                   const platform::LocalDateTime& now) {
  const struct {
    int value;
    int width;
  } parts[] = {{now.year, 4}, {now.month, 2},  {now.day, 2},
               {now.hour, 2}, {now.minute, 2}, {now.second, 2}};
  std::size_t at = 0;
  for (const auto& part : parts) {
    WriteDigits(into.subspan(at, static_cast<std::size_t>(part.width)),
                part.value, part.width);
    at += static_cast<std::size_t>(part.width);
  }
}

// Copies text into field, at most the field's size.
void CopyInto(std::span<std::uint8_t> field, std::string_view text) {
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

// The request's terminal identifier: its characters from offset 3, ending
// at a zero byte.
std::string_view TerminalId(std::span<const std::uint8_t> request) {
  const auto id =
      request.subspan(approval::kTerminalIdOffset, approval::kTerminalIdSize);
  const auto zero = std::find(id.begin(), id.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(id.data()),
          static_cast<std::size_t>(zero - id.begin())};
}

}  // namespace

void BuildCompletionMessage(std::span<const std::uint8_t> request,
                            const DownloadProgress& progress,
                            const platform::LocalDateTime& now,
                            CompletionBuffer buffer) {
  const auto message = std::span(buffer).first<kCompletionMessageSize>();
  message[0] = approval::kStx;
  approval::StoreBcdLength(kCompletionTotalLength,
                           message.subspan<approval::kLengthOffset, 2>());
  std::copy_n(request.begin() + kCopiedHeaderOffset, kCopiedHeaderSize,
              message.begin() + kCopiedHeaderOffset);
  approval::StoreBcdLength(kCompletionSecondLength,
                           message.subspan<approval::kSecondLengthOffset, 2>());
  for (const std::size_t fs : kCompletionFsOffsets) message[fs] = approval::kFs;

  CopyInto(message.subspan(kReplyCodeOffset, kReplyCodeSize),
           progress.lastReplyCode.view());
  WriteDateTime(message.subspan<kDateTimeOffset, kDateTimeSize>(), now);
  CopyInto(message.subspan(kBlockTagOffset, kBlockTagSize),
           progress.lastBlockTag.view());

  const auto terminal =
      message.subspan(kTerminalFieldOffset, kTerminalFieldSize);
  std::fill(terminal.begin(), terminal.end(), std::uint8_t{' '});
  CopyInto(terminal, TerminalId(request));
  message[kNamesFlagOffset] = kNamesFlag;

  const auto names = message.subspan(kNamesOffset, kNamesSize);
  std::fill(names.begin(), names.end(), std::uint8_t{' '});
  CopyInto(names, progress.names.view());
  message[kCompletionEtxOffset] = approval::kEtx;

  // The rule download's own codec instance serves its CRC.
  const auto covered = message.first<kCompletionEtxOffset + 1>();
  approval::StoreCrc(signature::RuleDownloadCodec().Crc16(covered),
                     message.subspan<kCompletionEtxOffset + 1, 2>());
}

}  // namespace qorcat::rules
