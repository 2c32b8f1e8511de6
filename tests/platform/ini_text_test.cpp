/*
 * Checks that IniLookup finds sections and keys regardless of case, surrounding spaces or quotes,
 * taking the first of repeated keys, and that IniAssign rewrites only the one key's line, adding
 * the key or its whole section when absent and keeping the file's line endings.
 */
#include "platform/ini_text.h"

#include <gtest/gtest.h>

namespace qorcat::platform {
namespace {

TEST(IniLookup, FindsKeysTheWayWindowsDoes) {
  // Mixes CRLF and bare LF lines and pads a section name inside its brackets, so both trims and
  // both line endings are exercised.
  const std::string text =
      "; comment\r\n"
      "[General]\r\n"
      "  Name = Spaced Value  \r\n"
      "Quoted=\"with quotes\"\r\n"
      "Empty=\r\n"
      "Twice=first\r\n"
      "Twice=second\r\n"
      "[ Other ]\n"
      "Name=other\n";
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  // An empty value is found as an empty string, unlike a missing key or section, which gives no
  // value at all.
  const Case cases[] = {
      {"General", "Name", "Spaced Value"},  {"general", "NAME", "Spaced Value"},
      {"General", "Quoted", "with quotes"}, {"General", "Empty", ""},
      {"General", "Twice", "first"},        {"Other", "Name", "other"},
      {"General", "Missing", std::nullopt}, {"Missing", "Name", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniLookup(text, c.section, c.key), c.value)
        << c.section << "/" << c.key;
  }
}

TEST(IniAssign, EditsOnlyTheKeyItSets) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"empty file", "", "[S]\r\nK=v\r\n"},
      {"replaces in place", "[A]\r\nx=1\r\n[S]\r\nk = old \r\ny=2\r\n",
       "[A]\r\nx=1\r\n[S]\r\nK=v\r\ny=2\r\n"},
      {"adds at section end", "[S]\r\na=1\r\n\r\n[B]\r\nb=2\r\n",
       "[S]\r\na=1\r\nK=v\r\n\r\n[B]\r\nb=2\r\n"},
      {"appends a section", "[A]\r\nx=1", "[A]\r\nx=1\r\n[S]\r\nK=v\r\n"},
      {"last line without ending", "[S]\r\na=1", "[S]\r\na=1\r\nK=v\r\n"},
      {"last line ends in a lone CR", "[S]\r\na=5\r", "[S]\r\na=5\r\nK=v\r\n"},
      {"appends after a lone CR", "[A]\r\nx=1\r",
       "[A]\r\nx=1\r\n[S]\r\nK=v\r\n"},
      {"keeps LF files' lines", "[S]\nk=1\n# note\n", "[S]\nK=v\n# note\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniAssign(c.before, "S", "K", "v"), c.after) << c.name;
  }
}

TEST(IniAssign, WorksOnCp949Names) {
  // Section and key are non-ASCII byte strings, matched and written byte for byte.
  const std::string section = "\xC8\xAF\xB0\xE6\xBC\xB3\xC1\xA4";
  const std::string key = "\xB0\xC5\xB7\xA1\xC0\xCF\xB7\xC3\xB9\xF8\xC8\xA3";
  const std::string text = IniAssign("", section, key, "2");
  EXPECT_EQ(text, "[" + section + "]\r\n" + key + "=2\r\n");
  EXPECT_EQ(IniLookup(text, section, key), "2");
}

}  // namespace
}  // namespace qorcat::platform
