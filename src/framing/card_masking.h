// The one card-masking policy: what of a text may leave the library or its
// tools (trace, notices, qorcat, qorcat-host's log). A security review
// reads this file.
//
// Hidden, each character replaced by '*':
//  - a run of 13 or more digits, except a date and time YYYYMMDDhhmmss of
//    the years 1900 to 2099;
//  - a run of 12 to 19 digits when it passes the Luhn check, the digits
//    standing alone or in groups joined by single spaces, dashes, dots,
//    slashes or field separators (FS), so that "4929 3812 7465 0195" and an
//    account split across two data fields are hidden alike;
//  - track 2 data (";" optional, 12 to 19 digits, "=", the digits after it
//    and the end sentinel "?") and track 1 data ("%B" optional, 12 to 19
//    digits, "^", the holder's name, "^", everything up to "?" or a control
//    byte) whole.
// Of each account number the last four digits stay shown. Everything else
// (amounts, dates, serial numbers, lengths) is shown as it is.
//
// In a host message's data area (FS-separated fields, message_layout.h) the
// policy is applied to the whole area before it is cut into fields, so an
// account split across two fields is hidden in both; then by the layout:
// field 3 of a request or reversal, the card data, is hidden as MaskAccount
// hides it, and its field 5, the amount of 12 digits, is shown as it is. A
// reply's field 3 is the host's text, masked like any other text.
//
// Masking keeps every character's position, so a text is masked whole
// before it is cut into chunks or lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorcat::framing {

inline constexpr char kMaskCharacter = '*';

// One flag per character of text: true where the policy hides it.
std::vector<bool> CardDataPositions(std::string_view text);

// The text with every hidden character replaced by kMaskCharacter.
std::string MaskCardData(std::string_view text);

// Data field 3 of an approval request or reversal, the card data, as it may
// be shown: every character hidden except the last four digits of the
// account number (the part before its first '='), which are shown only
// when that part is longer than four characters.
std::string MaskAccount(std::string_view field3);

// The positions MaskAccount hides.
std::vector<bool> AccountPositions(std::string_view field3);

// Data field 3 holds the card data of a request or reversal; field 5 its
// amount.
inline constexpr int kCardDataField = 3;
inline constexpr int kAmountField = 5;

// One flag per byte of a message's data area (from its first FS up to
// ETX): true where the policy hides it. reply: the message is the host's
// reply, whose field 3 is text.
std::vector<bool> DataAreaPositions(std::string_view area, bool reply);

}  // namespace qorcat::framing
