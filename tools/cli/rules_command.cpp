// qorcat rules: rule download through Qor_RuleDownload.
//
// The library reports nothing while the download runs, so progress comes
// from the directory itself: each rule file appears there by a rename the
// moment its record has been stored, and a watcher prints a line for it.
// Failed blocks store nothing; they show only in the completion message,
// which is printed at the end.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "common/command_line.h"
#include "exit_status.h"
#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "output.h"
#include "qorcatssl.h"

namespace qorcat::cli {
namespace {

namespace fs = std::filesystem;

// Completion message layout, as far as it is printed.
constexpr std::size_t kReplyCodeOffset = 45;
constexpr std::size_t kDateTimeOffset = 50;
constexpr std::size_t kBlockTagOffset = 65;
constexpr std::size_t kNamesOffset = 102;
// The names area that PrintCompletion cuts into fixed-width slots: 829 bytes hold 33 names of 25
// characters or 34 of 24, and the leftover bytes are not read.
constexpr std::size_t kNamesSize = 829;
using framing::kStx;

// Filled by the option and operand callbacks; terminal keeps its default unless a --terminal value
// passes PrintableText.
struct RulesOptions {
  std::string terminal = "TERM0001";
  bool shortNames = false;
  std::string directory;
};

// The callbacks capture o by reference, so o must outlive the parsing that runs them.
std::vector<tools::Option> Options(RulesOptions& o) {
  return {
      {"--terminal", "ID",
       "terminal identifier, 1 to 8 characters (default TERM0001)",
       [&o](std::string_view value) {
         std::string rule =
             tools::PrintableText(value, framing::kTerminalIdSize);
         if (rule.empty()) o.terminal = value;
         return rule;
       }},
      {"--short-names", "", "ask for records with 24-character file names",
       [&o](std::string_view) {
         o.shortNames = true;
         return std::string();
       }},
  };
}

// A rule download request: transaction code RULE, data field 1 choosing
// the record form ('M': 24-character names), today's date, a version.
std::vector<unsigned char> SampleRequest(const RulesOptions& options) {
  // A yyyymmdd date needs 8 characters and the terminating nul, well within 16.
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y%m%d", &local);
  std::vector<unsigned char> request(framing::kMaxRequestLength);
  // shortNames picks "M1" over "S1" for data field 1; the date and "0" fill the next two fields.
  const std::string_view fields[] = {options.shortNames ? "M1" : "S1", today,
                                     "0"};
  const auto length = framing::BuildMessage(
      request, {options.terminal, ' ', "0000", "RULE", "RU"}, fields);
  // If BuildMessage yields no length, the request is cut to zero bytes and passed on empty.
  request.resize(length.value_or(0));
  return request;
}

// Prints a line for every file renamed into the directory until stopped.
class DirectoryWatcher {
 public:
  // The thread starts only when the inotify instance, the eventfd and the IN_MOVED_TO watch all
  // succeed; otherwise watching() reports false and Stop does nothing.
  explicit DirectoryWatcher(const std::string& directory)
      : directory_(directory),
        inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
        stop_(eventfd(0, EFD_CLOEXEC)) {
    if (inotify_ >= 0 && stop_ >= 0 &&
        inotify_add_watch(inotify_, directory.c_str(), IN_MOVED_TO) >= 0) {
      thread_ = std::thread(&DirectoryWatcher::Watch, this);
    }
  }
  // Stops the thread before closing, so it never polls a closed descriptor; after an explicit Stop
  // the join is skipped.
  ~DirectoryWatcher() {
    Stop();
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
  }
  DirectoryWatcher(const DirectoryWatcher&) = delete;
  DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

  bool watching() const { return thread_.joinable(); }

  // Prints what is still pending and ends the watch.
  void Stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // Makes the eventfd readable, which wakes the poll in Watch.
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
  }

 private:
  void Watch() {
    for (;;) {
      std::array<pollfd, 2> watched{pollfd{inotify_, POLLIN, 0},
                                    pollfd{stop_, POLLIN, 0}};
      // A failed poll, such as one interrupted by a signal, is simply retried.
      if (::poll(watched.data(), watched.size(), -1) < 0) continue;
      // Events are drained before the stop check, so renames reported before Stop still get their
      // line.
      PrintEvents();
      if (watched[1].revents != 0) return;
    }
  }

  void PrintEvents() {
    // Aligned for inotify_event because the kernel packs event records back to back in this
    // buffer.
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t got = ::read(inotify_, buffer.data(), buffer.size());
      // The descriptor is non-blocking: a drained queue ends the loop with -1 rather than waiting.
      if (got <= 0) return;
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        inotify_event event{};
        // Each record is its fixed header followed by len bytes of nul-padded name; the header is
        // copied out instead of cast in place.
        std::memcpy(&event, buffer.data() + at, sizeof event);
        const char* name = buffer.data() + at + sizeof event;
        // Events without a name and names starting with a dot print nothing.
        if (event.len > 0 && name[0] != '.') Print(name);
        at += sizeof event + event.len;
      }
    }
  }

  void Print(const std::string& name) {
    std::error_code failure;
    // If the size cannot be read, the line ends after the name.
    const auto size = fs::file_size(fs::path(directory_) / name, failure);
    // The count is touched only on the watcher thread, so it needs no lock.
    std::printf("record %d stored: ", ++stored_);
    PrintText(name);
    if (failure) {
      std::printf("\n");
    } else {
      std::printf(" (%ju bytes)\n", static_cast<std::uintmax_t>(size));
    }
    std::fflush(stdout);
  }

  const std::string directory_;
  const int inotify_;
  const int stop_;
  int stored_ = 0;
  std::thread thread_;
};

std::string_view TextAt(std::span<const unsigned char> bytes,
                        std::size_t offset, std::size_t size) {
  // A view into bytes without a copy, valid only while the completion buffer lives.
  return {reinterpret_cast<const char*>(bytes.data()) + offset, size};
}

void PrintField(const char* label, std::string_view field) {
  std::printf("  %s: ", label);
  PrintText(field);
  std::printf("\n");
}

// The completion message's reply code, block tag, date and the names it
// reports, one per line.
void PrintCompletion(std::span<const unsigned char> completion,
                     bool shortNames) {
  // Only the first 102 bytes, the part before the names, are dumped in hex.
  PrintHex("completion message", completion.first(kNamesOffset));
  PrintField("last reply code", TextAt(completion, kReplyCodeOffset, 4));
  PrintField("date and time", TextAt(completion, kDateTimeOffset, 14));
  PrintField("last block tag", TextAt(completion, kBlockTagOffset, 15));
  // Names are 24 characters when the request asked for short names and 25 otherwise, so the
  // slicing follows the request's choice.
  const std::size_t width = shortNames ? 24 : 25;
  const std::string_view names = TextAt(completion, kNamesOffset, kNamesSize);
  int reported = 0;
  for (std::size_t at = 0; at + width <= names.size(); at += width) {
    std::string_view name = names.substr(at, width);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) continue;
    std::printf("  reported name %d: ", ++reported);
    PrintText(name);
    std::printf("\n");
  }
  if (reported == 0) std::printf("  reported names: none\n");
}

}  // namespace

int RunRulesCommand(std::span<char* const> args) {
  RulesOptions options;
  const auto optionTable = Options(options);
  const tools::Operand operands[] = {
      {"DIR", "where the rule files go (created when missing)",
       [&options](std::string_view value) {
         options.directory = value;
         return std::string();
       }}};
  const tools::CommandLine line{
      "qorcat rules",
      "Downloads the host's rule files (port 6002) into DIR through\n"
      "Qor_RuleDownload, printing each file as it is stored and the\n"
      "completion message at the end.",
      optionTable, operands,
      "exit status: 0 result 0, 1 any other result or DIR cannot be made,\n"
      "2 the command line broke a rule.\n"};
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, args))) {
    return *status;
  }
  std::error_code failure;
  // Succeeds without error when DIR already exists.
  fs::create_directories(options.directory, failure);
  if (failure) {
    std::fprintf(stderr, "qorcat rules: cannot create %s: %s\n",
                 tools::Shown(options.directory).c_str(),
                 failure.message().c_str());
    return kExitFailed;
  }

  auto request = SampleRequest(options);
  std::vector<unsigned char> completion(QORCAT_COMPLETION_SIZE, 0);
  int result = 0;
  {
    // The scope closes the watcher's descriptors before the results are printed.
    DirectoryWatcher watcher(options.directory);
    if (!watcher.watching()) {
      std::fputs(
          "qorcat rules: cannot watch the directory; no progress "
          "lines\n",
          stderr);
    }
    result = Qor_RuleDownload(request.data(), static_cast<int>(request.size()),
                              options.directory.c_str(), completion.data());
    // Called right after the download, so every pending rename line is printed before the result
    // line.
    watcher.Stop();
  }

  std::printf("Qor_RuleDownload result %d: %s\n", result,
              result == QORCAT_REVERSED ? "internal failure ended the download"
                                        : ResultMeaning(result).c_str());
  PrintHex("request as sent", request);
  // The library writes the copy only when the completion message went out.
  if (completion[0] == kStx) {
    PrintCompletion(completion, options.shortNames);
  } else {
    std::printf("no completion message was sent\n");
  }
  return result == QORCAT_OK ? kExitDone : kExitFailed;
}

}  // namespace qorcat::cli
