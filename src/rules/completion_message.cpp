#include "rules/completion_message.h"

#include <algorithm>
#include <string_view>

#include "framing/bcd.h"
#include "framing/bounded_writer.h"
#include "framing/message_layout.h"
#include "framing/message_stamp.h"
#include "framing/text_up_to_zero.h"

namespace qorcat::rules {
namespace {

// The terminal field, the names flag, the names and ETX follow one another.
static_assert(kTerminalFieldOffset + kTerminalFieldSize == kNamesFlagOffset);
static_assert(kNamesFlagOffset + 1 == kNamesOffset);
static_assert(kNamesOffset + kNamesSize == kCompletionEtxOffset);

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

}  // namespace

void BuildCompletionMessage(std::span<const std::uint8_t> request,
                            const DownloadProgress& progress,
                            const platform::LocalDateTime& now,
                            CompletionBuffer buffer) {
  const auto message = std::span(buffer).first<kCompletionMessageSize>();
  message[0] = framing::kStx;
  framing::StoreBcdLength(kCompletionTotalLength,
                          message.subspan<framing::kLengthOffset, 2>());
  std::copy_n(request.begin() + kCopiedHeaderOffset, kCopiedHeaderSize,
              message.begin() + kCopiedHeaderOffset);
  framing::StoreBcdLength(kCompletionSecondLength,
                          message.subspan<framing::kSecondLengthOffset, 2>());
  for (const std::size_t fs : kCompletionFsOffsets) message[fs] = framing::kFs;

  framing::BoundedWriter<std::uint8_t> writer(message);
  writer.MoveTo(kReplyCodeOffset);
  writer.Cut(progress.lastReplyCode.view(), kReplyCodeSize);
  WriteDateTime(message.subspan<kDateTimeOffset, kDateTimeSize>(), now);
  writer.MoveTo(kBlockTagOffset);
  writer.Cut(progress.lastBlockTag.view(), kBlockTagSize);
  writer.MoveTo(kTerminalFieldOffset);
  // The request's terminal identifier: its characters from offset 3,
  // ending at a zero byte.
  writer.Padded(framing::TextUpToZero(request, framing::kTerminalIdOffset,
                                      framing::kTerminalIdSize),
                kTerminalFieldSize);
  writer.Put(static_cast<std::uint8_t>(kNamesFlag));
  writer.Padded(progress.names.view(), kNamesSize);
  writer.Put(framing::kEtx);

  framing::StampCrc(message);
}

}  // namespace qorcat::rules
