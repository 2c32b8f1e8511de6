// Transaction serial numbers: 0001 to 9998, then 0001 again, kept in the
// library profile as the decimal text of the next number to use.
#pragma once

#include <array>
#include <string_view>

namespace qorcat::approval {

// The profile section "환경설정" and key "거래일련번호", as the CP949
// bytes a Windows installation stores.
inline constexpr char kSettingsSection[] = "\xC8\xAF\xB0\xE6\xBC\xB3\xC1\xA4";
inline constexpr char kSerialNumberKey[] =
    "\xB0\xC5\xB7\xA1\xC0\xCF\xB7\xC3\xB9\xF8\xC8\xA3";

inline constexpr int kLastSerialNumber = 9998;

// The serial number to use when the profile holds `stored`: its first four
// characters read as a C integer; 1 when the text is empty or holds 9999
// or more. A draw stores the number plus one (see SerialDraw).
int NextSerialNumber(std::string_view stored);

// The four characters of "%04d".
using SerialText = std::array<char, 4>;
SerialText FormatSerialNumber(int serialNumber);

}  // namespace qorcat::approval
