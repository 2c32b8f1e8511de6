/*
 * Writes test trace lines to the file named by QORMSR32_TRACE and reads test-chosen results from
 * the environment; each call reads the environment afresh, so a test may change it between calls.
 */
#include "call_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace qormsr32 {
namespace {

// Arguments are read no further than this, terminated or not.
constexpr std::size_t kMaxRecordedArgument = 256;

void AppendEscaped(std::string& line, const char* argument) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (argument == nullptr) {
    line += "(null)";
    return;
  }
  for (std::size_t i = 0; i < kMaxRecordedArgument && argument[i] != '\0';
       ++i) {
    const auto byte = static_cast<unsigned char>(argument[i]);
    // Tabs, line feeds, other control bytes, DEL and '%' become %XX, so an argument never splits a
    // field or a line.
    if (byte < ' ' || byte == 0x7F || byte == '%') {
      line.push_back('%');
      line.push_back(kDigits[byte >> 4]);
      line.push_back(kDigits[byte & 0x0F]);
    } else {
      line.push_back(argument[i]);
    }
  }
}

}  // namespace

void RecordEvent(std::string_view name,
                 std::initializer_list<const char*> arguments) {
  const char* path = std::getenv("QORMSR32_TRACE");
  if (path == nullptr || *path == '\0') return;
  std::string line(name);
  for (const char* argument : arguments) {
    line.push_back('\t');
    AppendEscaped(line, argument);
  }
  line.push_back('\n');
  // The file is opened per event; if it cannot be opened, the event is dropped silently.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per event, so the line arrives whole.
  [[maybe_unused]] const ssize_t written =
      ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::optional<int> ChosenResult(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Trailing text such as "3x", overflow, or a value beyond int yields no chosen result.
  if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace qormsr32
