/*
 * Turns a host message, or everything one side sent, into readable lines with one line per frame
 * field. AnnotateMessage reads the frame once with ReadFrame and passes its size, faults and
 * declared length to the line builders for length, header, second length, data area, ETX and CRC,
 * after cutting the bytes to the declared size. A header or data piece that overlaps a hidden
 * range shows only its size. AnnotateStream masks the whole stream before SplitStream cuts it, and
 * each chunk reads that one mask through its own offset.
 */
#include "framing/message_annotation.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "framing/bcd.h"
#include "framing/card_masking.h"
#include "framing/control_bytes.h"
#include "framing/crc16.h"
#include "framing/hex_text.h"
#include "framing/message_layout.h"
#include "framing/signature_block_layout.h"
#include "framing/stream_decoding.h"

namespace qorcat::framing {
namespace {

// A reply carries this short code; a request its transaction code's first
// two characters.
constexpr std::string_view kReplyShortCode = "00";

std::string Hex(std::uint8_t byte) {
  std::string text;
  AppendHex(text, byte);
  return text;
}

// Clips the piece to the bytes present: an offset at or past the end gives empty text, and a piece
// of 8 at offset 40 in 44 bytes gives 4 characters.
std::string_view TextAt(std::span<const std::uint8_t> bytes, std::size_t offset,
                        std::size_t size) {
  if (offset >= bytes.size()) return {};
  size = std::min(size, bytes.size() - offset);
  return {reinterpret_cast<const char*>(bytes.data() + offset), size};
}

// Labels shorter than 18 characters are padded so the values line up, and longer labels are kept
// whole.
std::string Padded(std::string label) {
  constexpr std::size_t kLabelWidth = 18;
  if (label.size() < kLabelWidth) label.resize(kLabelWidth, ' ');
  return label;
}

std::string Wrong(const std::string& what) { return " (WRONG: " + what + ")"; }

// Tests whether the half-open ranges meet. For example, a piece at 3 of size 8 and a range at 10
// of size 2 overlap, since 3 < 12 and 10 < 11.
bool Overlaps(std::size_t offset, std::size_t size,
              std::span<const HiddenRange> hidden) {
  return std::any_of(hidden.begin(), hidden.end(),
                     [&](const HiddenRange& range) {
                       return offset < range.offset + range.size &&
                              range.offset < offset + size;
                     });
}

std::string HiddenText(std::size_t size) {
  return "(hidden, " + std::to_string(size) + " bytes)";
}

// The header piece at offset as it may be shown.
std::string ShownAt(std::span<const std::uint8_t> message, std::size_t offset,
                    std::size_t size, std::span<const HiddenRange> hidden) {
  const std::string_view text = TextAt(message, offset, size);
  // The overlap test and the hidden count both use the clipped size, so only bytes actually
  // present are counted.
  if (Overlaps(offset, text.size(), hidden)) return HiddenText(text.size());
  return Quoted(text);
}

std::string LengthLine(std::span<const std::uint8_t> bytes,
                       const FrameReading& frame) {
  std::string line = Padded("length digits") +
                     SpacedHex(bytes.subspan(kLengthOffset, kLengthSize)) +
                     " = " + std::to_string(frame.declared);
  // Wrong digits are told apart: digits that are not decimal, or decimal digits that disagree with
  // the number of bytes present.
  if (frame.faults.lengthDigits) {
    const auto digits = bytes.subspan(kLengthOffset).first<kLengthSize>();
    return line + Wrong(ReadDecimalBcdLength(digits)
                            ? std::to_string(bytes.size()) + " bytes present"
                            : std::string("not decimal digits"));
  }
  // Extra bytes beyond the declared length are not a fault here and are only counted.
  if (frame.size < bytes.size()) {
    return line + " (" + std::to_string(bytes.size() - frame.size) +
           " bytes follow the message)";
  }
  return line + " (right)";
}

void AnnotateHeader(std::span<const std::uint8_t> message,
                    std::span<const HiddenRange> hidden,
                    std::vector<std::string>& lines) {
  // The lambda binds the message and the hidden ranges, so each header line below gives only an
  // offset and a size.
  const auto shown = [&](std::size_t offset, std::size_t size) {
    return ShownAt(message, offset, size, hidden);
  };
  lines.push_back(Padded("terminal id") +
                  shown(kTerminalIdOffset, kTerminalIdSize));
  lines.push_back(Padded("indicator") +
                  shown(kIndicatorOffset, kIndicatorSize));
  // The label is built from the layout constants, so the offsets it shows follow the layout.
  lines.push_back(
      Padded("offsets " + std::to_string(kFurtherHeaderOffset) + "-" +
             std::to_string(kFurtherHeaderOffset + kFurtherHeaderSize - 1)) +
      shown(kFurtherHeaderOffset, kFurtherHeaderSize));
  lines.push_back(Padded("serial") + shown(kSerialOffset, kSerialSize));
  lines.push_back(Padded("transaction code") +
                  shown(kTransactionCodeOffset, kTransactionCodeSize));
  lines.push_back(Padded("short code") +
                  shown(kShortCodeOffset, kShortCodeSize));
}

std::string SecondLengthLine(std::span<const std::uint8_t> message) {
  const auto digits = message.subspan(kSecondLengthOffset, kLengthSize);
  const int second = ReadBcdLength(digits.first<kLengthSize>());
  // The expected value is the message's own size minus kSecondLengthDifference. A mismatch is
  // reported with the expected value but is not marked WRONG.
  const int expected = static_cast<int>(message.size()) -
                       static_cast<int>(kSecondLengthDifference);
  std::string line = Padded("second length") + SpacedHex(digits) + " = " +
                     std::to_string(second);
  if (second == expected) return line + " (right)";
  return line + " (length - " + std::to_string(kSecondLengthDifference) +
         " would be " + std::to_string(expected) + ")";
}

void AnnotateDataArea(std::span<const std::uint8_t> message,
                      std::size_t etxOffset,
                      std::span<const HiddenRange> hidden,
                      std::vector<std::string>& lines) {
  // The data area runs from kDataAreaOffset up to, but not including, the ETX.
  const std::string_view area =
      TextAt(message, kDataAreaOffset, etxOffset - kDataAreaOffset);
  // A missing leading FS is reported, but the fields are still listed from the first FS found.
  if (area.empty() || area.front() != static_cast<char>(kFs)) {
    lines.push_back(Padded("data area") + "does not start with FS (offset " +
                    std::to_string(kDataAreaOffset) + ")");
  }
  // The library's readers stop the data area's text at a zero byte, while this view goes on to
  // ETX, so the difference is pointed out.
  if (const std::size_t zero = area.find('\0');
      zero != std::string_view::npos) {
    lines.push_back(Padded("zero byte") + "at offset " +
                    std::to_string(kDataAreaOffset + zero) +
                    ": the data area's text ends there for the library");
  }
  // A short code of "00" marks a reply. Both the masking rule and the account label depend on it.
  const bool reply =
      TextAt(message, kShortCodeOffset, kShortCodeSize) == kReplyShortCode;
  // The mask covers the whole data area, so card data is found before the area is cut into fields.
  const std::vector<bool> masked = DataAreaPositions(area, reply);
  int field = 0;
  // Fields are numbered from the first FS: the text after it is field 1, and any text before that
  // FS is not listed.
  std::size_t begin = area.find(static_cast<char>(kFs));
  while (begin != std::string_view::npos) {
    ++field;
    const std::size_t end = area.find(static_cast<char>(kFs), begin + 1);
    // With no further FS, npos takes the rest of the area as the last field.
    const std::string_view text = area.substr(
        begin + 1, end == std::string_view::npos ? end : end - begin - 1);
    std::string line = Padded("data field " + std::to_string(field)) + "(" +
                       std::to_string(text.size()) + " bytes) ";
    const std::size_t offset = kDataAreaOffset + begin + 1;
    if (Overlaps(offset, text.size(), hidden)) {
      line += HiddenText(text.size());
    } else {
      // This field's slice of the area-wide mask starts just after its FS.
      const std::vector<bool> fieldMask(
          masked.begin() + static_cast<std::ptrdiff_t>(begin + 1),
          masked.begin() +
              static_cast<std::ptrdiff_t>(begin + 1 + text.size()));
      line.push_back('"');
      AppendShown(line, text, fieldMask);
      line.push_back('"');
      // The account label is added only for requests.
      if (field == kCardDataField && !reply) line += " (account, masked)";
    }
    lines.push_back(std::move(line));
    begin = end;
  }
}

std::string CrcLine(std::span<const std::uint8_t> message, bool wrong) {
  // The CRC covers every byte before the trailer. The expected value is only worked out when the
  // frame reading found the CRC wrong.
  const std::size_t covered = message.size() - kCrcSize;
  const auto crc = message.subspan(covered);
  if (!wrong) return Padded("CRC") + SpacedHex(crc) + " (right)";
  std::array<std::uint8_t, kCrcSize> expected{};
  StoreCrc(Crc16(message.first(covered)), expected);
  return Padded("CRC") + SpacedHex(crc) +
         Wrong("should be " + SpacedHex(expected));
}

std::string SignatureBlockLine(const StreamChunk& block) {
  const std::string_view text = TextAt(block.bytes, 0, block.bytes.size());
  // Only the type letter and the declared payload size are shown, never the payload itself.
  std::string line = "signature block SIG" +
                     Escaped(text.substr(kSignatureBlockTypeOffset, 1)) + ": " +
                     std::to_string(block.declaredPayload) + " payload bytes";
  if (block.CutShort()) {
    line += " (cut short: " + std::to_string(block.bytes.size()) +
            " bytes present)";
  }
  return line;
}

// Bytes in hex, those the policy hides in the whole stream (masked) as
// "**".
std::string OtherBytesLine(const StreamChunk& chunk,
                           const std::vector<bool>& masked) {
  std::string line = std::to_string(chunk.bytes.size()) + " other bytes:";
  line.reserve(line.size() + chunk.bytes.size() * 3);
  for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
    line.push_back(' ');
    // The mask is indexed by the chunk's offset in the whole stream, not by its position within
    // the chunk.
    if (masked[chunk.offset + i]) {
      line.append("**");
    } else {
      AppendHex(line, chunk.bytes[i]);
    }
  }
  return line;
}

}  // namespace

std::vector<std::string> AnnotateMessage(std::span<const std::uint8_t> bytes,
                                         std::span<const HiddenRange> hidden) {
  std::vector<std::string> lines;
  lines.push_back("host message, " + std::to_string(bytes.size()) + " bytes");
  // An empty input gives only the count line.
  if (bytes.empty()) return lines;
  const FrameReading frame = ReadFrame(bytes);
  lines.push_back(Padded("STX") + Hex(bytes[0]) +
                  (frame.faults.stx ? Wrong("not STX") : ""));
  // A frame that is too short stops here, before any line that reads the header offsets.
  if (frame.tooShort) {
    lines.push_back("too short for a host message (at least " +
                    std::to_string(kShortestFrame) + " bytes)");
    return lines;
  }
  lines.push_back(LengthLine(bytes, frame));
  // Cutting to the declared size keeps any trailing bytes from moving the ETX and CRC positions.
  const auto message = bytes.first(frame.size);
  AnnotateHeader(message, hidden, lines);
  lines.push_back(SecondLengthLine(message));

  // ETX stands just before the CRC trailer: with the two-byte CRC, a 60-byte frame has ETX at
  // offset 57.
  const std::size_t etxOffset = frame.size - 1 - kCrcSize;
  AnnotateDataArea(message, etxOffset, hidden, lines);
  lines.push_back(Padded("ETX") + Hex(message[etxOffset]) + " at offset " +
                  std::to_string(etxOffset) +
                  (frame.faults.etx ? Wrong("not ETX") : ""));
  lines.push_back(CrcLine(message, frame.faults.crc));
  if (frame.size < bytes.size()) {
    lines.push_back(std::to_string(bytes.size() - frame.size) +
                    " bytes after the message, not annotated");
  }
  return lines;
}

std::vector<std::string> AnnotateStream(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  // Masked whole before it is cut into chunks: a card number across a
  // chunk's end is hidden in both.
  const std::vector<bool> masked =
      CardDataPositions(TextAt(bytes, 0, bytes.size()));
  for (const StreamChunk& chunk : SplitStream(bytes)) {
    switch (chunk.kind) {
      case ChunkKind::kMessage:
        // Messages inside a stream get no hidden ranges, only the stream's mask, and are indented
        // by two spaces.
        for (const std::string& line : AnnotateMessage(chunk.bytes)) {
          lines.push_back("  " + line);
        }
        break;
      case ChunkKind::kReadySignal:
        lines.push_back("ready signal " + SpacedHex(chunk.bytes));
        break;
      case ChunkKind::kAcknowledgement:
        lines.push_back("acknowledgement: ACK x5");
        break;
      case ChunkKind::kBreakOff:
        lines.push_back("DLE DLE: break-off");
        break;
      case ChunkKind::kFinalConfirmation:
        lines.push_back("final confirmation " + SpacedHex(chunk.bytes));
        break;
      case ChunkKind::kSignatureBlock:
        lines.push_back(SignatureBlockLine(chunk));
        break;
      case ChunkKind::kOtherBytes:
        lines.push_back(OtherBytesLine(chunk, masked));
        break;
    }
  }
  return lines;
}

bool ReportsFailedCheck(std::span<const std::uint8_t> stream) {
  // Judges each chunk's own FailsCheck instead of building the annotated lines.
  const std::vector<StreamChunk> chunks = SplitStream(stream);
  return std::any_of(
      chunks.begin(), chunks.end(),
      [](const StreamChunk& chunk) { return chunk.FailsCheck(); });
}

}  // namespace qorcat::framing
