// Reading a block the host sent during a rule download: the end-of-data
// signal, the block's text and sub-strings, and the rule record it carries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "rules/rule_download_layout.h"

namespace qorcat::rules {

// The request decides the record form for every block of the download.
const RecordLayout& RecordLayoutFor(std::span<const std::uint8_t> request);

// True when the received bytes begin with ACK five times.
bool IsEndOfData(std::span<const std::uint8_t> received);

// The received bytes from kBlockTextOffset up to the first zero byte (or
// the end of what was received): empty when the block is shorter.
std::string_view BlockText(std::span<const std::uint8_t> received);

// Sub-string k of a block's text, split at every FS; empty when the text
// has fewer.
std::string_view SubString(std::string_view text, int k);

struct RuleRecord {
  // Exactly as the record holds it, padding included; shorter when the
  // record ends sooner.
  std::string_view name;
  // The announced number of characters after the length, or fewer when the
  // record ends sooner.
  std::string_view data;
};

RuleRecord ReadRecord(std::string_view record, const RecordLayout& layout);

// The data length digits read as a C text-to-integer conversion (leading
// white space, an optional sign, then digits up to the first non-digit; no
// digits gives 0). A negative length counts as 0.
std::size_t ParseDataLength(std::string_view digits);

// The name without trailing white space.
std::string_view TrimTrailingSpace(std::string_view name);

}  // namespace qorcat::rules
