// The INI text of the profile: lookup and assign. Input parts: the text,
// then section, key and value to assign, then another section and key.
//
// Round-trip property, for names and a value a profile can hold (no line
// break, no white space around them, no "]" in the section, no "=" in the
// key and no "[" starting it, a value not enclosed in quotes): the assigned
// value reads back, and any other key keeps its value.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/ini_text.h"

namespace {

bool HasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool Trimmed(std::string_view text) {
  return !text.empty() && !IsBlank(text.front()) && !IsBlank(text.back());
}

bool CanHold(std::string_view section, std::string_view key,
             std::string_view value) {
  const bool quoted = value.size() >= 2 &&
                      (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return Trimmed(section) && !HasAny(section, "\r\n]") && Trimmed(key) &&
         !HasAny(key, "\r\n=") && key.front() != '[' &&
         (value.empty() || Trimmed(value)) && !HasAny(value, "\r\n") && !quoted;
}

bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace qorcat::platform;
  qorcat::fuzz::InputParts parts({data, size});
  const std::string_view text = parts.NextText();
  const std::string_view section = parts.NextText();
  const std::string_view key = parts.NextText();
  const std::string_view value = parts.NextText();
  const std::string_view otherSection = parts.NextText();
  const std::string_view otherKey = parts.NextText();

  const auto otherBefore = IniLookup(text, otherSection, otherKey);
  const std::string assigned = IniAssign(text, section, key, value);
  if (!CanHold(section, key, value)) return 0;
  QORCAT_FUZZ_CHECK(IniLookup(assigned, section, key) == value);
  if (!(SameName(section, otherSection) && SameName(key, otherKey))) {
    QORCAT_FUZZ_CHECK(IniLookup(assigned, otherSection, otherKey) ==
                      otherBefore);
  }
  return 0;
}
