// Character classes for the texts of messages, files and command lines,
// fixed whatever the locale says. Each takes a char or a byte alike.
#pragma once

namespace qorcat::framing {

// '0' to '9'.
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The C library's white space: space, tab, line feed, vertical tab, form
// feed, carriage return.
constexpr bool IsSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace qorcat::framing
