// The boundary to the card-reader library: its file name, its two entry
// points and the buffers their arguments point to. Every argument is a
// zero-terminated byte string owned by the setup.
#pragma once

#include <array>
#include <cstddef>

#include "config/library_config.h"

namespace qorcat::secure {

// The card-reader library that operators know as "QorMSR32.dll" (its
// notices keep that name): QorMSR32.dll on Windows, libQorMSR32.so on
// POSIX. Loaded by bare file name, so the loader's normal search finds it.
inline constexpr const char* kCardReaderLibraryFile =
    config::kCardReaderLibraryFile;

inline constexpr char kGetInfoEntryName[] = "MsrGetInfo";
inline constexpr char kInfoUpdateEntryName[] = "MsrInfoUpdate";

// First argument of both entry points, and the last of MsrInfoUpdate.
inline constexpr char kFunctionCode[] = "09";
inline constexpr char kUpdateMode[] = "S";

// int MsrGetInfo(functionCode, readerId, readerInfo): fills readerInfo.
// Its result is not examined.
using MsrGetInfoFunction = int(const char*, const char*, char*);
// int MsrInfoUpdate(functionCode, field3, field4, field5, readerId, field6,
// mode): 0 when the module took the update.
using MsrInfoUpdateFunction = int(const char*, const char*, const char*,
                                  const char*, const char*, const char*,
                                  const char*);

// The reader identifier: firstId as exactly 10 characters in a zero-filled
// 256-byte buffer.
inline constexpr std::size_t kReaderIdBufferSize = 256;
inline constexpr std::size_t kReaderIdLength = 10;
using ReaderIdBuffer = std::array<char, kReaderIdBufferSize>;

// The reader information: a card-reader library writes at most
// kReaderInfoMaxLength characters and a zero. It gets a larger zero-filled
// buffer, so that one writing past that contract cannot overrun the
// caller's stack; what it wrote is read only within the buffer.
inline constexpr std::size_t kReaderInfoMaxLength = 9;
inline constexpr std::size_t kReaderInfoBufferSize = 256;
using ReaderInfoBuffer = std::array<char, kReaderInfoBufferSize>;

// Response fields 3 to 6 as MsrInfoUpdate receives them: each in a
// zero-filled buffer of its own, at most size - 1 characters.
inline constexpr std::size_t kUpdateField3Size = 35;
inline constexpr std::size_t kUpdateField4Size = 36;
inline constexpr std::size_t kUpdateField5Size = 4;
inline constexpr std::size_t kUpdateField6Size = 9;

struct UpdateFields {
  std::array<char, kUpdateField3Size> field3{};
  std::array<char, kUpdateField4Size> field4{};
  std::array<char, kUpdateField5Size> field5{};
  std::array<char, kUpdateField6Size> field6{};
};

}  // namespace qorcat::secure
