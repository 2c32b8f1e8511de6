/*
 * Copies the directory and file name into zero-filled fixed buffers and passes them, with the
 * data, to the toolkit. Any text or data size that the buffers or an int cannot hold is refused
 * before the toolkit is called.
 */
#include "rules/write_rule_file.h"

#include <algorithm>
#include <array>
#include <limits>

#include "gzip_toolkit.h"
#include "rules/rule_download_layout.h"

namespace qorcat::rules {
namespace {

using PathBuffer = std::array<char, kPathBufferSize>;

// Copies text into a zero-filled buffer; false when it would not leave the
// terminating zero.
bool CopyText(std::string_view text, PathBuffer& buffer) {
  // Zeroed first, so a refused text leaves the buffer empty.
  buffer.fill('\0');
  // 259 characters still leave the terminating zero, and 260 are refused.
  if (text.size() > kMaxPathText) return false;
  std::copy(text.begin(), text.end(), buffer.begin());
  return true;
}

}  // namespace

int WriteRuleFile(std::string_view directory, std::string_view data,
                  std::string_view fileName) {
  PathBuffer directoryBuffer;
  PathBuffer nameBuffer;
  if (!CopyText(directory, directoryBuffer) ||
      !CopyText(fileName, nameBuffer) ||
      data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return kRuleFileTextTooLong;
  }
  return GzipToolKit_StoreFile(directoryBuffer.data(),
                               static_cast<int>(data.size()), data.data(),
                               nameBuffer.data());
}

}  // namespace qorcat::rules
