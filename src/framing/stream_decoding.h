// Decoding the bytes one side sent in a conversation: where each host
// message, control sequence and signature block starts and ends, and how a
// message's frame reads. The annotator (message_annotation.h) shows what
// this finds; qorcat decode's exit status follows its checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framing/frame_check.h"
#include "framing/message_layout.h"

namespace qorcat::framing {

// The fewest bytes read as a message's frame: the header, the data area's
// FS, ETX and the CRC.
inline constexpr std::size_t kShortestFrame =
    kDataAreaOffset + 1 + 1 + kCrcSize;

// How the frame of a host message reads.
struct FrameReading {
  bool tooShort = false;  // under kShortestFrame bytes: nothing else read
  int declared = 0;       // the length digits as the host reads them
  // The message's own bytes: the declared length when at least
  // kShortestFrame bytes and fewer than were given, all of them otherwise.
  std::size_t size = 0;
  FrameFaults faults;  // CheckFrame of those bytes

  bool Failed() const { return tooShort || faults.Any(); }
};

FrameReading ReadFrame(std::span<const std::uint8_t> bytes);

enum class ChunkKind {
  kMessage,            // STX and at least kMinRequestLength bytes
  kReadySignal,        // STX ENQ
  kAcknowledgement,    // ACK x5
  kBreakOff,           // DLE DLE
  kFinalConfirmation,  // 00 ESC and three more bytes
  kSignatureBlock,     // "SIG", a type and four digits
  kOtherBytes,         // up to the next STX, at most kLongestOtherRun
};

// Unrecognised bytes are taken up to this many at a time.
inline constexpr std::size_t kLongestOtherRun = 256;

struct StreamChunk {
  ChunkKind kind = ChunkKind::kOtherBytes;
  std::size_t offset = 0;  // of its first byte in the stream
  std::span<const std::uint8_t> bytes;
  // A signature block's payload length as its digits say; the block is cut
  // short when fewer than that and the overhead are present.
  std::size_t declaredPayload = 0;

  bool CutShort() const;
  // A message whose frame fails its check, or a block cut short.
  bool FailsCheck() const;
};

// The chunks of stream, in order, covering every byte once.
std::vector<StreamChunk> SplitStream(std::span<const std::uint8_t> stream);

}  // namespace qorcat::framing
