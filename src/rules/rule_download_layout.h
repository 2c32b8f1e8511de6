// The rule download on the wire: data blocks, the record forms and the
// completion message, with the sizes of the buffers that hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/library_config.h"
#include "framing/control_bytes.h"

namespace qorcat::rules {

// One block from the host is read into a buffer of this size.
inline constexpr std::size_t kBlockSize = 2048;
// A block is read as text from this offset (sub-string 0 is the rest of the
// header, 27 to 43).
inline constexpr std::size_t kBlockTextOffset = 27;
// The host ends the data with ACK five times; the library acknowledges
// every block with the same five bytes.
using framing::kAcknowledgementSize;

// Sub-strings of a block's text, split at every FS and numbered from 0.
inline constexpr int kReplyCodeSubString = 1;
inline constexpr int kBlockTagSubString = 3;
inline constexpr int kRecordSubString = 4;
// The reply code of a block that carries a record.
inline constexpr std::string_view kRecordReplyCode = "0000";

// The request byte that chooses the record form: 'M' there selects the
// form with 24-character file names.
inline constexpr std::size_t kRecordFormOffset = 45;
inline constexpr char kShortNameFormMarker = 'M';

// Where a record's pieces are: both forms skip two characters, then hold a
// space-padded file name, four digits of data length and the data.
struct RecordLayout {
  std::size_t nameOffset;
  std::size_t nameSize;
  std::size_t lengthOffset;
  std::size_t lengthSize;
  std::size_t dataOffset;
};
inline constexpr RecordLayout kShortNameRecord{2, 24, 26, 4, 30};
inline constexpr RecordLayout kStandardRecord{2, 25, 27, 4, 31};

// The completion message, built in a zero-filled buffer of
// kCompletionBufferSize bytes and sent as its first kCompletionMessageSize.
inline constexpr std::size_t kCompletionBufferSize = 1024;
inline constexpr std::size_t kCompletionMessageSize = 934;
inline constexpr int kCompletionTotalLength = 934;
inline constexpr int kCompletionSecondLength = 891;
inline constexpr std::size_t kCopiedHeaderOffset = 3;
inline constexpr std::size_t kCopiedHeaderSize = 39;  // request bytes 3-41
inline constexpr std::size_t kReplyCodeOffset = 45;
inline constexpr std::size_t kReplyCodeSize = 4;
inline constexpr std::size_t kDateTimeOffset = 50;
inline constexpr std::size_t kDateTimeSize = 14;
inline constexpr std::size_t kBlockTagOffset = 65;
inline constexpr std::size_t kBlockTagSize = 15;
inline constexpr std::size_t kTerminalFieldOffset = 81;
inline constexpr std::size_t kTerminalFieldSize = 20;
inline constexpr std::size_t kNamesFlagOffset = 101;
inline constexpr char kNamesFlag = '0';
inline constexpr std::size_t kNamesOffset = 102;
inline constexpr std::size_t kNamesSize = 829;
inline constexpr std::size_t kCompletionEtxOffset = 931;
// Separators of the completion message's fields.
inline constexpr std::size_t kCompletionFsOffsets[] = {44, 49, 64, 80};

// The compression toolkit takes the directory and the file name in
// zero-filled buffers of this size: at most kPathBufferSize - 1 characters
// each. The directory counts with its trailing separator.
inline constexpr std::size_t kPathBufferSize = 260;
inline constexpr std::size_t kMaxPathText = kPathBufferSize - 1;
// Appended to the caller's directory before it reaches the toolkit: the
// platform's own separator (a backslash on Windows, "/" on POSIX).
inline constexpr char kDirectorySeparator = config::kDirectorySeparator;

}  // namespace qorcat::rules
