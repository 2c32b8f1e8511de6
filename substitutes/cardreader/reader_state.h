// The substitute's state as text: one setting or reader per line.
//
//   # comment
//   model=QM3
//   serial=000001
//   reader=TERM0001%20%20 key3=... key4=... key5=... key6=...
//
// Reader identifiers and keys are written with every byte outside
// printable ASCII, the space and '%' as %XX, so any byte a host sends
// survives and every reader stays on one line.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qormsr32 {

// The value of the first "name=" line, or fallback when there is none.
std::string SettingOr(std::string_view state, std::string_view name,
                      std::string_view fallback);

// The module's reader information: model and serial, cut to maxLength.
std::string ReaderInfo(std::string_view state, std::size_t maxLength);

using ReaderKeys = std::array<std::string_view, 4>;  // keys 3, 4, 5, 6

// The state with readerId's line replaced by (or, for a new reader,
// followed by) a line holding keys; every other line is kept as it was.
std::string WithReaderKeys(std::string_view state, std::string_view readerId,
                           const ReaderKeys& keys);

// Bytes outside '!'..'~' and '%' written as %XX.
std::string Escape(std::string_view bytes);

}  // namespace qormsr32
