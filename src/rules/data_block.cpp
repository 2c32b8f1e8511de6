/*
 * Reads what the host sends during a rule download: the run of ACK bytes that ends the data, the
 * block text, its FS-separated sub-strings, and one rule record. The request picks the record
 * layout, and each cut is bounded by the bytes that exist.
 */
#include "rules/data_block.h"

#include <algorithm>

#include "framing/character_classes.h"
#include "framing/control_bytes.h"
#include "framing/data_field.h"
#include "framing/text_up_to_zero.h"

namespace qorcat::rules {
namespace {

using framing::IsDigit;
using framing::IsSpace;

// The piece of text at offset, count characters long, or what of it exists.
std::string_view Piece(std::string_view text, std::size_t offset,
                       std::size_t count) {
  // An offset past the end gives an empty piece instead of letting substr throw.
  if (offset >= text.size()) return {};
  return text.substr(offset, count);
}

}  // namespace

const RecordLayout& RecordLayoutFor(std::span<const std::uint8_t> request) {
  // A request too short to hold the marker byte gets the standard layout.
  return request.size() > kRecordFormOffset &&
                 request[kRecordFormOffset] == kShortNameFormMarker
             ? kShortNameRecord
             : kStandardRecord;
}

bool IsEndOfData(std::span<const std::uint8_t> received) {
  return received.size() >= kAcknowledgementSize &&
         std::all_of(received.begin(), received.begin() + kAcknowledgementSize,
                     [](std::uint8_t byte) { return byte == framing::kAck; });
}

std::string_view BlockText(std::span<const std::uint8_t> received) {
  return framing::TextUpToZero(received, kBlockTextOffset);
}

std::string_view SubString(std::string_view text, int k) {
  return framing::FieldOfText(text, k);
}

RuleRecord ReadRecord(std::string_view record, const RecordLayout& layout) {
  // Example: length digits " 12" give 12, so data is the 12 characters at dataOffset, or fewer if
  // the record ends first.
  const std::size_t length =
      ParseDataLength(Piece(record, layout.lengthOffset, layout.lengthSize));
  return {Piece(record, layout.nameOffset, layout.nameSize),
          Piece(record, layout.dataOffset, length)};
}

std::size_t ParseDataLength(std::string_view digits) {
  std::size_t at = 0;
  while (at < digits.size() && IsSpace(digits[at])) ++at;
  bool negative = false;
  if (at < digits.size() && (digits[at] == '+' || digits[at] == '-')) {
    negative = digits[at] == '-';
    ++at;
  }
  std::size_t value = 0;
  // Once value passes kBlockSize, later digits are read but not added, so a long digit run stays
  // near kBlockSize instead of wrapping.
  for (; at < digits.size() && IsDigit(digits[at]); ++at) {
    // No record is longer than a block: past that the exact value does not
    // matter, and it cannot overflow.
    if (value <= kBlockSize) {
      value = value * 10 + static_cast<std::size_t>(digits[at] - '0');
    }
  }
  // A minus sign is consumed and its digits still read, but "-7" gives 0.
  return negative ? 0 : value;
}

std::string_view TrimTrailingSpace(std::string_view name) {
  while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
  return name;
}

}  // namespace qorcat::rules
