/*
 * Turns the host's setup response into the four fields handed to the card-reader library, and
 * finds where those same fields lie in the raw bytes so the trace can hide them. Both functions
 * split at FS and count field k as the bytes after the k-th FS, so field 3 means the same bytes in
 * each.
 */
#include "secure/setup_response.h"

#include <span>
#include <string_view>

#include "framing/data_field.h"
#include "framing/message_layout.h"
#include "framing/text_up_to_zero.h"
#include "secure/text_field.h"

namespace qorcat::secure {

UpdateFields ExtractUpdateFields(const SetupResponseBuffer& response) {
  const std::string_view text =
      framing::TextUpToZero(std::span<const std::uint8_t>(response));
  UpdateFields fields;
  // CopyTextCut keeps one byte of each buffer for the terminator, so a field arrives as at most
  // its buffer size minus one characters.
  CopyTextCut(framing::FieldOfText(text, 3), fields.field3);
  CopyTextCut(framing::FieldOfText(text, 4), fields.field4);
  CopyTextCut(framing::FieldOfText(text, 5), fields.field5);
  CopyTextCut(framing::FieldOfText(text, 6), fields.field6);
  return fields;
}

std::vector<framing::HiddenRange> ReaderKeyRanges(
    std::span<const std::uint8_t> response) {
  constexpr std::size_t kFirstKeyField = 3;
  constexpr std::size_t kLastKeyField = 6;
  std::vector<framing::HiddenRange> ranges;
  std::size_t field = 0;
  for (std::size_t at = 0; at < response.size(); ++at) {
    if (response[at] != framing::kFs) continue;
    ++field;
    // end stops at the next FS or at the span's end, so the last field runs to the end of the
    // span.
    std::size_t end = at + 1;
    while (end < response.size() && response[end] != framing::kFs) ++end;
    if (field >= kFirstKeyField && field <= kLastKeyField) {
      // The range excludes the FS itself: an FS at 10 and the next at 15 give {11, 4}, and two
      // adjacent FS give a zero-length range.
      ranges.push_back({at + 1, end - at - 1});
    }
  }
  return ranges;
}

}  // namespace qorcat::secure
