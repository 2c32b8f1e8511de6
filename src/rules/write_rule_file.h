// Storing one rule record as a file through the compression toolkit.
#pragma once

#include <string_view>

namespace qorcat::rules {

// What WriteRuleFile returns when a text does not fit its buffer: the
// toolkit is not called.
inline constexpr int kRuleFileTextTooLong = -1;

// Copies directory (with its trailing separator) and fileName into two
// zero-filled kPathBufferSize buffers and has the toolkit store data as that
// file. Returns the toolkit's result unchanged (negative: not stored), or
// kRuleFileTextTooLong when a text has more than kMaxPathText characters
// (or the data more than an int can count).
int WriteRuleFile(std::string_view directory, std::string_view data,
                  std::string_view fileName);

// How the download stores a record; WriteRuleFile unless a test says
// otherwise.
using RecordWriter = int (*)(std::string_view directory, std::string_view data,
                             std::string_view fileName);

}  // namespace qorcat::rules
