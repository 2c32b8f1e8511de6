/*
 * Splits one side's byte stream into chunks and reads the frames of host messages. SplitStream
 * walks the stream and lets NextChunk classify the bytes at the current position. NextChunk tries,
 * in this order, a message, the ready signal, the acknowledgement, the break-off, the final
 * confirmation and a signature block, and otherwise takes a run of other bytes. Each kind takes at
 * least one byte, so the walk always advances and ends. ReadFrame trims a message to its declared
 * length and hands those bytes to CheckFrame, and StreamChunk's checks reuse it.
 */
#include "framing/stream_decoding.h"

#include <algorithm>
#include <string_view>

#include "framing/bcd.h"
#include "framing/character_classes.h"
#include "framing/control_bytes.h"
#include "framing/signature_block_layout.h"

namespace qorcat::framing {
namespace {

// Reads the two BCD bytes at offsets 1-2, so callers must pass at least three bytes. Both callers
// guarantee far more.
int LengthDigits(std::span<const std::uint8_t> bytes) {
  return ReadBcdLength(bytes.subspan(kLengthOffset).first<kLengthSize>());
}

bool StartsWith(std::span<const std::uint8_t> bytes,
                std::span<const std::uint8_t> start) {
  return bytes.size() >= start.size() &&
         std::equal(start.begin(), start.end(), bytes.begin());
}

// The size of the message at the start of rest: as its length digits say
// when that is a message's length within rest, all of rest otherwise.
std::size_t MessageSize(std::span<const std::uint8_t> rest) {
  // Example: with 200 bytes left, digits reading 63 make a 63-byte message, and the next chunk
  // starts after it. Digits reading 30 or 300 make this chunk take all 200 bytes.
  const int declared = LengthDigits(rest);
  return declared >= kMinRequestLength &&
                 static_cast<std::size_t>(declared) <= rest.size()
             ? static_cast<std::size_t>(declared)
             : rest.size();
}

bool IsSignatureBlock(std::span<const std::uint8_t> rest) {
  // The tag, type, four digits and five ACK bytes must all be present before any of them is read.
  // The type byte and the ACK bytes themselves are not checked here.
  if (rest.size() < kSignatureBlockPayloadOffset) return false;
  const auto tag =
      std::span(reinterpret_cast<const std::uint8_t*>(kSignatureBlockTag),
                kSignatureBlockTagSize);
  const auto digits =
      rest.subspan(kSignatureBlockLengthOffset, kSignatureBlockLengthDigits);
  return StartsWith(rest, tag) &&
         std::all_of(digits.begin(), digits.end(), IsDigit);
}

std::size_t DeclaredPayload(std::span<const std::uint8_t> block) {
  std::size_t payload = 0;
  for (const std::uint8_t digit : block.subspan(kSignatureBlockLengthOffset,
                                                kSignatureBlockLengthDigits)) {
    // At most 9999, because IsSignatureBlock has already checked that all four bytes are digits.
    payload = payload * 10 + (digit - '0');
  }
  return payload;
}

std::size_t OtherRunSize(std::span<const std::uint8_t> rest) {
  std::size_t size = 1;
  // Starts at 1, so a leading STX that no earlier test took is still consumed. The run stops
  // before the next STX so that a message there gets its own chunk.
  while (size < rest.size() && size < kLongestOtherRun && rest[size] != kStx) {
    ++size;
  }
  return size;
}

// The chunk at the start of rest, offset and bytes not yet set but for its
// size.
StreamChunk NextChunk(std::span<const std::uint8_t> rest) {
  constexpr std::uint8_t kReadySignal[] = {kStx, kEnq};
  constexpr std::uint8_t kBreakOff[] = {kDle, kDle};
  constexpr std::uint8_t kConfirmationStart[] = {0x00, kEsc};
  StreamChunk chunk;
  std::size_t size = 0;
  // Only a stretch long enough for a message is taken as one. An STX with fewer bytes left is
  // tried against the shorter patterns below.
  if (rest[0] == kStx &&
      rest.size() >= static_cast<std::size_t>(kMinRequestLength)) {
    chunk.kind = ChunkKind::kMessage;
    size = MessageSize(rest);
  } else if (StartsWith(rest, kReadySignal)) {
    chunk.kind = ChunkKind::kReadySignal;
    size = std::size(kReadySignal);
  } else if (StartsWith(rest, kAcknowledgement)) {
    chunk.kind = ChunkKind::kAcknowledgement;
    size = kAcknowledgementSize;
  } else if (StartsWith(rest, kBreakOff)) {
    chunk.kind = ChunkKind::kBreakOff;
    size = std::size(kBreakOff);
  } else if (rest.size() >= kConfirmationSize &&
             StartsWith(rest, kConfirmationStart)) {
    chunk.kind = ChunkKind::kFinalConfirmation;
    size = kConfirmationSize;
  } else if (IsSignatureBlock(rest)) {
    chunk.kind = ChunkKind::kSignatureBlock;
    chunk.declaredPayload = DeclaredPayload(rest);
    // A block whose digits promise more than the stream holds is taken to the end of the stream
    // and reports CutShort. Example: digits 0020 give 20 + 14 = 34 bytes.
    size =
        std::min(chunk.declaredPayload + kSignatureBlockOverhead, rest.size());
  } else {
    chunk.kind = ChunkKind::kOtherBytes;
    size = OtherRunSize(rest);
  }
  chunk.bytes = rest.first(size);
  return chunk;
}

}  // namespace

FrameReading ReadFrame(std::span<const std::uint8_t> bytes) {
  FrameReading reading;
  reading.size = bytes.size();
  // Below kShortestFrame the length digits are not read at all, but CheckFrame still sees whatever
  // bytes there are.
  if (bytes.size() < kShortestFrame) {
    reading.tooShort = true;
    reading.faults = CheckFrame(bytes);
    return reading;
  }
  reading.declared = LengthDigits(bytes);
  // Trailing bytes are cut off only when the digits claim fewer bytes than were given. Example: 70
  // bytes with digits reading 63 are checked as 63 bytes, while digits reading 70 or more leave
  // all 70.
  if (reading.declared >= static_cast<int>(kShortestFrame) &&
      reading.declared < static_cast<int>(bytes.size())) {
    reading.size = static_cast<std::size_t>(reading.declared);
  }
  reading.faults = CheckFrame(bytes.first(reading.size));
  return reading;
}

bool StreamChunk::CutShort() const {
  // Example: digits 0020 need 34 bytes, so a chunk holding 30 is cut short.
  return kind == ChunkKind::kSignatureBlock &&
         bytes.size() < declaredPayload + kSignatureBlockOverhead;
}

bool StreamChunk::FailsCheck() const {
  // The message is read again on every call, so each call runs a full CheckFrame.
  return (kind == ChunkKind::kMessage && ReadFrame(bytes).Failed()) ||
         CutShort();
}

std::vector<StreamChunk> SplitStream(std::span<const std::uint8_t> stream) {
  std::vector<StreamChunk> chunks;
  for (std::size_t at = 0; at < stream.size();) {
    StreamChunk chunk = NextChunk(stream.subspan(at));
    // NextChunk sees only the bytes that remain, so the position in the whole stream is recorded
    // here.
    chunk.offset = at;
    at += chunk.bytes.size();
    chunks.push_back(chunk);
  }
  return chunks;
}

}  // namespace qorcat::framing
