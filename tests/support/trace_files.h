// Reading what the library's trace left in a directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qorcat::testing {

// Every file under directory, one after the other.
inline std::string AllTraceText(const std::filesystem::path& directory) {
  std::string all;
  if (!std::filesystem::exists(directory)) return all;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// The records of a trace text: from a "== call" line to its "== end of
// call" line. A record that another one interrupts is not complete: its
// text then holds a second "== call".
inline std::vector<std::string> TraceRecords(std::string_view text) {
  std::vector<std::string> records;
  constexpr std::string_view kEnd = "== end of call\n";
  std::size_t at = 0;
  while ((at = text.find("== call ", at)) != std::string_view::npos) {
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string_view::npos) break;
    records.emplace_back(text.substr(at, end + kEnd.size() - at));
    at = end + kEnd.size();
  }
  return records;
}

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace qorcat::testing
