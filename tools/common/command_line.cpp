/*
 * Parses a command's arguments against its table of options and operands, prints usage and
 * refusals, and provides the value rules and file reader the commands share. ParseCommandLine
 * first scans for help, then walks the arguments once. It hands each option to TakeOption and each
 * operand to the next Operand's take, in order. Any refusal is printed through RefuseUsage and
 * stops the walk. PrintUsage lays out its entries through PrintEntry and Wrapped, which put help
 * text at one column within one line width.
 */
#include "common/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "framing/character_classes.h"
#include "framing/message_annotation.h"

namespace qorcat::tools {
namespace {

// Help text starts at this column and must end by kLineWidth, so one line of help holds at most 55
// characters.
constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kLineWidth = 79;

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Help text broken into lines that end before kLineWidth, after the column.
std::vector<std::string> Wrapped(std::string_view help) {
  // Starts with one empty line so that front() exists even for empty help.
  std::vector<std::string> lines(1);
  while (!help.empty()) {
    const std::size_t space = help.find(' ');
    const std::string_view word = help.substr(0, space);
    help.remove_prefix(space == std::string_view::npos ? help.size()
                                                       : space + 1);
    // A word joins the current line only if the column, the line, a space and the word fit in 79,
    // so with the column at 24 a line holds up to 55 characters. A word that lands on an empty
    // line is kept whole, even when it is longer than that.
    if (!lines.back().empty() &&
        kHelpColumn + lines.back().size() + 1 + word.size() > kLineWidth) {
      lines.emplace_back();
    }
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  return lines;
}

void PrintEntry(std::FILE* to, const std::string& left, std::string_view help) {
  const auto lines = Wrapped(help);
  // A left part of up to 21 characters fits in the 22 columns after the two-space indent, so the
  // help follows on the same line: "--last N" (8 characters) is padded so that its help starts at
  // column 24. A longer left part gets a line of its own, and its help starts on the next line,
  // indented to the column.
  if (left.size() + 2 < kHelpColumn) {
    std::fprintf(to, "  %-*s%s\n", static_cast<int>(kHelpColumn - 2),
                 left.c_str(), lines.front().c_str());
  } else {
    std::fprintf(to, "  %s\n%*s%s\n", left.c_str(),
                 static_cast<int>(kHelpColumn), "", lines.front().c_str());
  }
  // Continuation lines are indented to the column and have no left part.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::fprintf(to, "%*s%s\n", static_cast<int>(kHelpColumn), "",
                 lines[i].c_str());
  }
}

// The option's name and its value name, as "--last N"; an option without a value shows only its
// name.
std::string OptionLeft(const Option& option) {
  std::string left(option.name);
  if (!option.valueName.empty()) {
    left += ' ';
    left += option.valueName;
  }
  return left;
}

// Compares whole names only, so a "--name=value" argument must be looked up by its part before
// '='.
const Option* FindOption(const CommandLine& line, std::string_view name) {
  const auto found = std::find_if(
      line.options.begin(), line.options.end(),
      [name](const Option& option) { return option.name == name; });
  return found == line.options.end() ? nullptr : &*found;
}

// Takes one option at args[at], with its value; advances at past what it
// used. Returns false after a refusal.
bool TakeOption(const CommandLine& line, std::span<char* const> args,
                std::size_t& at) {
  // Only an argument starting with "--" is split at '='; a short option such as "-x=1" is looked
  // up as written.
  std::string_view arg = args[at];
  std::string_view name = arg;
  std::optional<std::string_view> attached;
  if (const std::size_t equals = arg.find('=');
      arg.starts_with("--") && equals != std::string_view::npos) {
    name = arg.substr(0, equals);
    attached = arg.substr(equals + 1);
  }
  const Option* option = FindOption(line, name);
  if (option == nullptr) {
    RefuseUsage(line.program, Shown(name), "unknown option");
    return false;
  }
  std::string_view value;
  // An option without a value name refuses an attached value. Otherwise the attached value is
  // used, or the next argument is taken as the value.
  if (option->valueName.empty()) {
    if (attached) {
      RefuseUsage(line.program, name, "takes no value");
      return false;
    }
  } else if (attached) {
    value = *attached;
  } else if (at + 1 < args.size()) {
    // Advancing at here makes the caller's loop skip the value, even when the value itself starts
    // with '-'.
    value = args[++at];
  } else {
    RefuseUsage(line.program, name,
                "needs a value (" + std::string(option->valueName) + ")");
    return false;
  }
  const std::string rule = option->take(value);
  if (rule.empty()) return true;
  std::string what(name);
  // The refused value is repeated in the message, through Shown, unless the option is sensitive or
  // takes no value. For example, "--last -5" takes "-5" as the value and prints "qorcat trace:
  // --last -5: must be a whole number from 0 to 1000000000".
  if (!option->valueName.empty() && !option->sensitive) {
    what += ' ';
    what += Shown(value);
  }
  RefuseUsage(line.program, what, rule);
  return false;
}

}  // namespace

Parsed ParseCommandLine(const CommandLine& line, std::span<char* const> args) {
  // Help wins wherever it stands before "--", even after a wrong value.
  for (const char* arg : args) {
    // "--" ends the help scan, so a "-h" after it reaches the operands as text.
    if (std::string_view(arg) == "--") break;
    if (IsHelp(arg)) {
      PrintUsage(line, stdout);
      return Parsed::kHelpShown;
    }
  }
  // Counts the operands taken so far and indexes the next Operand to fill.
  std::size_t operand = 0;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" has size 1 and is taken as an operand, as is every argument after "--".
    if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
      if (!TakeOption(line, args, at)) return Parsed::kRefused;
      continue;
    }
    // An operand beyond those the table declares is refused by its own text.
    if (operand >= line.operands.size()) {
      RefuseUsage(line.program, Shown(arg), "unexpected argument");
      return Parsed::kRefused;
    }
    const Operand& taker = line.operands[operand++];
    if (const std::string rule = taker.take(arg); !rule.empty()) {
      RefuseUsage(line.program, std::string(taker.name) + " " + Shown(arg),
                  rule);
      return Parsed::kRefused;
    }
  }
  // Every operand is required; the first one not reached is reported as missing.
  if (operand < line.operands.size()) {
    RefuseUsage(line.program, line.operands[operand].name, "missing");
    return Parsed::kRefused;
  }
  return Parsed::kRun;
}

std::optional<int> StopStatus(Parsed parsed) {
  switch (parsed) {
    case Parsed::kHelpShown:
      return 0;
    case Parsed::kRefused:
      return kUsageStatus;
    case Parsed::kRun:
      break;
  }
  return std::nullopt;
}

void PrintUsage(const CommandLine& line, std::FILE* to) {
  std::string synopsis(line.program);
  // "[OPTIONS]" appears only when the table has options, but the options section below is always
  // printed because it lists -h and --help.
  if (!line.options.empty()) synopsis += " [OPTIONS]";
  for (const Operand& operand : line.operands) {
    synopsis += ' ';
    synopsis += operand.name;
  }
  // summary is a string_view and need not be null-terminated, so it is printed with an explicit
  // length.
  std::fprintf(to, "usage: %s\n%.*s\n", synopsis.c_str(),
               static_cast<int>(line.summary.size()), line.summary.data());
  if (!line.operands.empty()) std::fprintf(to, "\n");
  for (const Operand& operand : line.operands) {
    PrintEntry(to, std::string(operand.name), operand.help);
  }
  std::fprintf(to, "\noptions:\n");
  for (const Option& option : line.options) {
    PrintEntry(to, OptionLeft(option), option.help);
  }
  PrintEntry(to, "-h, --help", "print this help and exit");
  if (!line.details.empty()) {
    std::fprintf(to, "\n%.*s", static_cast<int>(line.details.size()),
                 line.details.data());
  }
}

std::string Shown(std::string_view text) { return framing::ShownText(text); }

int RefuseUsage(std::string_view program, std::string_view what,
                std::string_view rule) {
  // The shown copy is kept in a local so that what can view it for the rest of the call.
  const std::string shown = Shown(what);
  what = shown;
  std::fprintf(stderr, "%.*s: %.*s: %.*s\nTry '%.*s --help'.\n",
               static_cast<int>(program.size()), program.data(),
               static_cast<int>(what.size()), what.data(),
               static_cast<int>(rule.size()), rule.data(),
               static_cast<int>(program.size()), program.data());
  return kUsageStatus;
}

// Only an all-digit text is parsed, so a sign, a space or a decimal point breaks the rule, and so
// does text longer than 12 characters. The range is checked after parsing, and number is written
// even when the range check fails, so callers use it only after an empty result.
std::string NumberInRange(std::string_view value, long lowest, long highest,
                          long& number) {
  const std::string rule = "must be a whole number from " +
                           std::to_string(lowest) + " to " +
                           std::to_string(highest);
  const std::string text(value);
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), framing::IsDigit)) {
    return rule;
  }
  number = std::strtol(text.c_str(), nullptr, 10);
  return number >= lowest && number <= highest ? "" : rule;
}

// Bytes 0x20 through 0x7E pass. A tab, a newline, any byte from 0x7F up, empty text or text longer
// than maxLength breaks the rule.
std::string PrintableText(std::string_view value, std::size_t maxLength) {
  const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 &&
           static_cast<unsigned char>(c) < 0x7F;
  });
  if (value.empty() || value.size() > maxLength || !printable) {
    return "must be 1 to " + std::to_string(maxLength) +
           " printable ASCII characters";
  }
  return "";
}

// Empty text, more than maxLength characters or any non-digit breaks the rule.
std::string Digits(std::string_view value, std::size_t maxLength) {
  const bool digits = std::all_of(value.begin(), value.end(), framing::IsDigit);
  if (value.empty() || value.size() > maxLength || !digits) {
    return "must be 1 to " + std::to_string(maxLength) + " decimal digits";
  }
  return "";
}

// The deleter closes the file on every return.
std::string ReadWholeFile(std::string_view path, std::size_t largest,
                          std::vector<std::uint8_t>& bytes) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(std::string(path).c_str(), "rb"), &std::fclose);
  if (file == nullptr) {
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  // Cleared first so that a reused vector holds only this file's bytes.
  bytes.clear();
  std::uint8_t chunk[4096];
  for (;;) {
    // Reads in 4096-byte chunks and checks the total after each one, so a file of exactly largest
    // bytes is accepted. At most one chunk past the limit is held before the file is refused.
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > largest) {
      return "must hold at most " + std::to_string(largest) + " bytes";
    }
    // A short read ends the loop both at end of file and on an error; ferror below tells the two
    // apart.
    if (got < sizeof chunk) break;
  }
  // A directory opens, and fails on the first read.
  if (std::ferror(file.get()) != 0) {
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace qorcat::tools
