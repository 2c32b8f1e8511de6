// The command lines of qorcat and qorcat-host: each command declares its
// options and arguments as a table, every entry with its help text, and one
// parser reads them the same way everywhere.
//
// Conventions kept for every command: --help and -h print the command's
// usage to standard output (exit status 0); a value that breaks an option's
// rule is refused with a message naming the option, the value and the rule
// (exit status 2); "--" ends the options; "--name=value" is accepted
// beside "--name value".
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorcat::tools {

// The exit status of a command line that breaks a rule.
inline constexpr int kUsageStatus = 2;

// Takes one value (empty for an option without one). Returns an empty
// text when the value is taken, or else the rule it broke, e.g. "must be
// a number from 0 to 65535".
using TakeValue = std::function<std::string(std::string_view value)>;

struct Option {
  std::string_view name;       // "--port"
  std::string_view valueName;  // "N"; empty: the option takes no value
  std::string_view help;
  TakeValue take;
  // A refused value is not repeated in the message (it may be card data).
  bool sensitive = false;
};

// An operand after the options, required, taken in order.
struct Operand {
  std::string_view name;  // "FILE"
  std::string_view help;
  TakeValue take;
};

struct CommandLine {
  std::string_view program;  // "qorcat approve", as messages name it
  std::string_view summary;  // what the command does, one line
  std::span<const Option> options;
  std::span<const Operand> operands;
  std::string_view details;  // more text after the options, may be empty
};

enum class Parsed {
  kRun,        // every value taken: run the command
  kHelpShown,  // --help or -h: exit 0
  kRefused,    // a message was printed: exit kUsageStatus
};

Parsed ParseCommandLine(const CommandLine& line, std::span<char* const> args);

// The exit status of a command that stops after parsing (0 after help,
// kUsageStatus after a refusal), or nothing when it runs.
std::optional<int> StopStatus(Parsed parsed);

// The usage: synopsis, summary, operands, options, details.
void PrintUsage(const CommandLine& line, std::FILE* to);

// "PROGRAM: WHAT: RULE" and a pointer to --help on standard error; returns
// kUsageStatus so that callers can return it.
int RefuseUsage(std::string_view program, std::string_view what,
                std::string_view rule);

// Rules shared by the tools. Each returns an empty text when value keeps
// the rule, else the rule.
std::string NumberInRange(std::string_view value, long lowest, long highest,
                          long& number);
// 1 to maxLength characters, each printable ASCII (no control byte can
// reach a message frame through it).
std::string PrintableText(std::string_view value, std::size_t maxLength);
// 1 to maxLength decimal digits.
std::string Digits(std::string_view value, std::size_t maxLength);
// Text a tool prints that came from its caller or its input (a value, a
// path, a host's note): card data masked by the library's one policy,
// bytes outside printable ASCII as \xHH.
std::string Shown(std::string_view text);
// Reads the whole file at path into bytes; the rule broken when it cannot
// be read or holds more than largest bytes.
std::string ReadWholeFile(std::string_view path, std::size_t largest,
                          std::vector<std::uint8_t>& bytes);

}  // namespace qorcat::tools
