// Test builds only: what happened to the library, one line per event,
// appended to the file named by QORMSR32_TRACE when that is set. Events
// are "load", "unload", and an entry point's name followed by its
// arguments, separated by tabs, each with control bytes, tabs and '%'
// written as %XX.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

namespace qormsr32 {

void RecordEvent(std::string_view name,
                 std::initializer_list<const char*> arguments = {});

// The integer in the environment variable `name`, when it holds one: the
// result a test asks an entry point to return.
std::optional<int> ChosenResult(const char* name);

}  // namespace qormsr32
