/*
 * Computes, for each character of a text, whether the masking policy hides it, as a vector of
 * flags as long as the text; the Mask functions then replace flagged characters with
 * kMaskCharacter. CardDataPositions makes three passes over one flag vector: digit runs and joined
 * groups judged by length and the Luhn sum, then track 2 and track 1 data found by their '=' and
 * '^'. DataAreaPositions lays the message layout on top: field 3 is hidden further by
 * AccountPositions, and a 12-digit field 5 is shown again.
 */
#include "framing/card_masking.h"

#include <algorithm>
#include <optional>
#include <span>

#include "framing/character_classes.h"
#include "framing/control_bytes.h"
#include "framing/data_field.h"

namespace qorcat::framing {
namespace {

constexpr std::size_t kShownDigits = 4;
constexpr std::size_t kShortestAccount = 12;
constexpr std::size_t kLongestAccount = 19;
// A single run this long is hidden without the Luhn check, even beyond 19 digits.
constexpr std::size_t kAlwaysHiddenRun = 13;
constexpr std::size_t kDateTimeDigits = 14;
// Counted from the track's first character, start sentinel included; the scan after the separator
// stops there.
constexpr std::size_t kLongestTrack1 = 79;
constexpr std::size_t kLongestTrack2 = 40;
constexpr std::size_t kAmountDigits = 12;

bool IsJoiner(char c) { return c == ' ' || c == '-' || c == '.' || c == '/'; }

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// YYYYMMDDhhmmss of the years 1900 to 2099: shown, since support needs it
// and no card number starts like one.
bool IsDateTime(std::string_view run) {
  // The day is checked only as 1 to 31, not against the month, and the year's last two digits are
  // not checked.
  if (run.size() != kDateTimeDigits) return false;
  const int century = Number(run.substr(0, 2));
  const int month = Number(run.substr(4, 2));
  const int day = Number(run.substr(6, 2));
  return (century == 19 || century == 20) && month >= 1 && month <= 12 &&
         day >= 1 && day <= 31 && Number(run.substr(8, 2)) < 24 &&
         Number(run.substr(10, 2)) < 60 && Number(run.substr(12, 2)) < 60;
}

// A run of digits: text[begin, end).
struct Group {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

// Maximal runs of digits in order: "ab12-345" gives [2,4) and [5,8).
std::vector<Group> DigitGroups(std::string_view text) {
  std::vector<Group> groups;
  for (std::size_t at = 0; at < text.size();) {
    if (!IsDigit(text[at])) {
      ++at;
      continue;
    }
    Group group{at, at};
    while (group.end < text.size() && IsDigit(text[group.end])) ++group.end;
    groups.push_back(group);
    at = group.end;
  }
  return groups;
}

bool Joined(std::string_view text, const Group& left, const Group& right) {
  // Exactly one joiner between them: "12 34" joins, "12  34" and "12x34" do not.
  return right.begin == left.end + 1 && IsJoiner(text[left.end]);
}

// Marks the digits of the groups hidden, all but the last four.
void HideDigits(std::string_view text, std::span<const Group> groups,
                std::vector<bool>& hidden) {
  // Counting over all groups first keeps the last four of the whole window shown, not of each
  // group: 16 digits in four groups hide the first 12.
  std::size_t digits = 0;
  for (const Group& group : groups) digits += group.size();
  std::size_t seen = 0;
  for (const Group& group : groups) {
    for (std::size_t at = group.begin; at < group.end; ++at) {
      if (seen++ + kShownDigits < digits && IsDigit(text[at])) {
        hidden[at] = true;
      }
    }
  }
}

// The Luhn check over the digits of groups, in order.
bool PassesLuhn(std::string_view text, std::span<const Group> groups) {
  // Walks from the rightmost digit, doubling every second one and taking 9 from a doubled value
  // above 9: "18" sums 8 + 2 = 10 and passes.
  int sum = 0;
  bool doubled = false;
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    for (std::size_t at = group->end; at-- > group->begin;) {
      int digit = text[at] - '0';
      if (doubled) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
      sum += digit;
      doubled = !doubled;
    }
  }
  return sum % 10 == 0;
}

// Every window of joined groups holding 12 to 19 digits that passes the
// Luhn check; every single run of 13 or more digits.
void HideNumbers(std::string_view text, std::vector<bool>& hidden) {
  const std::vector<Group> groups = DigitGroups(text);
  for (std::size_t first = 0; first < groups.size(); ++first) {
    const std::string_view run =
        text.substr(groups[first].begin, groups[first].size());
    // A date and time group starts no window and is not hidden as a long run; windows below also
    // stop at one.
    if (IsDateTime(run)) continue;
    if (run.size() >= kAlwaysHiddenRun) {
      HideDigits(text, std::span(groups).subspan(first, 1), hidden);
    }
    std::size_t digits = 0;
    for (std::size_t last = first; last < groups.size(); ++last) {
      if (last > first && !Joined(text, groups[last - 1], groups[last])) break;
      if (IsDateTime(text.substr(groups[last].begin, groups[last].size()))) {
        break;
      }
      digits += groups[last].size();
      // The count only grows, so past 19 no longer window from this first group can qualify.
      if (digits > kLongestAccount) break;
      const auto window = std::span(groups).subspan(first, last - first + 1);
      // Every qualifying window is flagged, so overlapping windows add up: a 16-digit window and a
      // 12-digit window at its start each mark their own leading digits.
      if (digits >= kShortestAccount && PassesLuhn(text, window)) {
        HideDigits(text, window, hidden);
      }
    }
  }
}

// The start of the 12 to 19 digits that end at `end`, or nothing.
std::optional<std::size_t> AccountBefore(std::string_view text,
                                         std::size_t end) {
  // A run longer than 19 digits is refused, not cut to 19.
  std::size_t begin = end;
  while (begin > 0 && IsDigit(text[begin - 1])) --begin;
  const std::size_t digits = end - begin;
  if (digits < kShortestAccount || digits > kLongestAccount) {
    return std::nullopt;
  }
  return begin;
}

// Marks text[begin, end) hidden, except the four characters before
// accountEnd.
void HideTrack(std::size_t begin, std::size_t accountEnd, std::size_t end,
               std::vector<bool>& hidden) {
  for (std::size_t at = begin; at < end; ++at) {
    // With ';' at 0, account digits at 1 to 16 and '=' at 17: 0 to 12 hidden, 13 to 16 shown, 17
    // to the end hidden.
    if (at + kShownDigits < accountEnd || at >= accountEnd) hidden[at] = true;
  }
}

// ";" account "=" digits "?": the account, the expiry date, the service
// code and the discretionary data.
void HideTrack2(std::string_view text, std::vector<bool>& hidden) {
  // Each '=' is tried as the end of an account; one without 12 to 19 digits right before it is
  // passed over.
  for (std::size_t at = text.find('='); at != std::string_view::npos;
       at = text.find('=', at + 1)) {
    const auto account = AccountBefore(text, at);
    if (!account) continue;
    std::size_t begin = *account;
    if (begin > 0 && text[begin - 1] == ';') --begin;
    // The scan stops at the first non-digit or the limit; a '?' right there is taken in even at
    // the limit.
    const std::size_t limit = std::min(text.size(), begin + kLongestTrack2);
    std::size_t end = at + 1;
    while (end < limit && IsDigit(text[end])) ++end;
    if (end < text.size() && text[end] == '?') ++end;
    HideTrack(begin, at, end, hidden);
  }
}

// "%B" account "^" name "^" data "?": the holder's name, the expiry date,
// the service code and the discretionary data.
void HideTrack1(std::string_view text, std::vector<bool>& hidden) {
  // The '^' after the name is visited too; unless 12 to 19 digits stand right before it,
  // AccountBefore refuses it.
  for (std::size_t at = text.find('^'); at != std::string_view::npos;
       at = text.find('^', at + 1)) {
    const auto account = AccountBefore(text, at);
    if (!account) continue;
    std::size_t begin = *account;
    if (begin > 0 && (text[begin - 1] == 'B' || text[begin - 1] == 'b')) {
      --begin;
    }
    if (begin > 0 && text[begin - 1] == '%') --begin;
    const std::size_t limit = std::min(text.size(), begin + kLongestTrack1);
    std::size_t end = at + 1;
    while (end < limit && text[end] != '?' && !IsControl(text[end])) ++end;
    if (end < text.size() && text[end] == '?') ++end;
    HideTrack(begin, at, end, hidden);
  }
}

// An amount: 12 digits.
bool IsAmount(std::string_view field) {
  return field.size() == kAmountDigits &&
         std::all_of(field.begin(), field.end(), IsDigit);
}

}  // namespace

std::vector<bool> CardDataPositions(std::string_view text) {
  // Each pass only sets flags, so the order of the three passes does not change the result.
  std::vector<bool> hidden(text.size(), false);
  HideNumbers(text, hidden);
  HideTrack2(text, hidden);
  HideTrack1(text, hidden);
  return hidden;
}

std::string MaskCardData(std::string_view text) {
  const std::vector<bool> hidden = CardDataPositions(text);
  std::string masked(text);
  for (std::size_t at = 0; at < masked.size(); ++at) {
    if (hidden[at]) masked[at] = kMaskCharacter;
  }
  return masked;
}

std::vector<bool> AccountPositions(std::string_view field3) {
  std::vector<bool> hidden(field3.size(), true);
  // With no '=', find gives npos and min turns it into the field's size, so the whole field counts
  // as the account.
  const std::size_t accountEnd = std::min(field3.find('='), field3.size());
  if (accountEnd > kShownDigits) {
    const std::size_t from = accountEnd - kShownDigits;
    const std::string_view last = field3.substr(from, kShownDigits);
    // If any of the four is not a digit, the whole field stays hidden: "ABCDE" shows nothing.
    if (std::all_of(last.begin(), last.end(), IsDigit)) {
      std::fill_n(hidden.begin() + static_cast<std::ptrdiff_t>(from),
                  kShownDigits, false);
    }
  }
  return hidden;
}

std::vector<bool> DataAreaPositions(std::string_view area, bool reply) {
  // A reply's fields follow no card layout, so only the general policy applies.
  if (reply) return CardDataPositions(area);
  // The FS between fields 3 and 4 read as a space: an account whose first
  // digits end field 3 and whose rest starts field 4 is one joined run.
  std::string joined(area);
  if (const auto field4 = FindFieldOfText(area, kCardDataField + 1)) {
    // Only this copy changes; the loop below reads field boundaries from area.
    joined[static_cast<std::size_t>(field4->data() - area.data()) - 1] = ' ';
  }
  std::vector<bool> hidden = CardDataPositions(joined);
  int field = 0;
  // area starts at its first FS, so the text after it is field 1.
  for (std::size_t begin = area.find(static_cast<char>(kFs));
       begin != std::string_view::npos;) {
    ++field;
    const std::size_t end = area.find(static_cast<char>(kFs), begin + 1);
    // The last field runs to the area's end: with FS A FS B, field 1 is "A" and field 2 is "B".
    const std::size_t size =
        (end == std::string_view::npos ? area.size() : end) - begin - 1;
    const std::string_view text = area.substr(begin + 1, size);
    if (field == kCardDataField) {
      // Field 3's flags are only added, so digits the general policy hid stay hidden even where
      // AccountPositions would show them.
      const std::vector<bool> account = AccountPositions(text);
      for (std::size_t at = 0; at < size; ++at) {
        if (account[at]) hidden[begin + 1 + at] = true;
      }
    } else if (field == kAmountField && IsAmount(text)) {
      // Clearing overrides every earlier pass, so a 12-digit amount stays shown even when it
      // passes the Luhn check.
      std::fill_n(hidden.begin() + static_cast<std::ptrdiff_t>(begin + 1), size,
                  false);
    }
    // When no FS follows, begin becomes npos and the loop ends.
    begin = end;
  }
  return hidden;
}

std::string MaskAccount(std::string_view field3) {
  const std::vector<bool> hidden = AccountPositions(field3);
  std::string shown(field3);
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (hidden[at]) shown[at] = kMaskCharacter;
  }
  return shown;
}

}  // namespace qorcat::framing
