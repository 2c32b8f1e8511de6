// Text and bytes as the written views show them (the annotator, the trace,
// qorcat and qorcat-host): card data masked by the one policy
// (card_masking.h), printable ASCII as it is, any other byte as \xHH, so
// that a shown text is always one line; bytes as upper-case hex pairs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorcat::framing {

// Any text as it may be shown: card data masked, unprintable bytes
// escaped.
std::string ShownText(std::string_view text);

// Appends text with the characters flagged in hidden (one flag a
// character) masked and the rest escaped.
void AppendShown(std::string& shown, std::string_view text,
                 const std::vector<bool>& hidden);

// ShownText between double quotes.
std::string Quoted(std::string_view text);

// text with every unprintable byte escaped; nothing masked.
std::string Escaped(std::string_view text);

// The bytes as hex pairs separated by single spaces: "02 05".
std::string SpacedHex(std::span<const std::uint8_t> bytes);

}  // namespace qorcat::framing
