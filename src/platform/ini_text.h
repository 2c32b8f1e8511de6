// The text of an INI file read and edited the way the Windows private
// profile functions do: sections and keys match without regard to ASCII
// case, the first match wins, white space around keys and values is
// ignored, and an edit keeps every other line byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorcat::platform {

// The value of key in section, or nothing when either is missing. A value
// enclosed in matching quotes is returned without them.
std::optional<std::string> IniLookup(std::string_view text,
                                     std::string_view section,
                                     std::string_view key);

// The text with key in section set to value: an existing key line is
// replaced, a missing key is added at the end of its section, a missing
// section is appended. New lines end with CR LF.
std::string IniAssign(std::string_view text, std::string_view section,
                      std::string_view key, std::string_view value);

}  // namespace qorcat::platform
