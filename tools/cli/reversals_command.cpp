// qorcat reversals list|send|drop ID: the journal of owed reversals, as the
// operator of a till sees and settles it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "approval/owed/owed_journal.h"
#include "approval/owed/send_owed_reversals.h"
#include "commands.h"
#include "common/command_line.h"
#include "dialog/transaction_dialog.h"
#include "exit_status.h"
#include "framing/card_masking.h"
#include "framing/data_field.h"
#include "output.h"
#include "qorcatssl.h"
#include "settings/installation_settings.h"

namespace qorcat::cli {
namespace {

using approval::JournalEntry;
using approval::OwedJournal;

// Program name passed to RefuseUsage for every usage error this command reports, so those messages
// all start the same way.
constexpr std::string_view kProgram = "qorcat reversals";
constexpr char kUsage[] =
    "usage: qorcat reversals list\n"
    "       qorcat reversals send [--host HOST [--yes] ID]\n"
    "       qorcat reversals drop [--yes] ID|line:N\n"
    "The owed reversals the library keeps when the installation switches\n"
    "the journal on (OwedReversals=1 or QORCAT_OWED_REVERSALS=1).\n\n"
    "  list  each owed reversal: id, age, serial number, the approval's\n"
    "        serial number, transaction code, port, account masked\n"
    "  send  QorCat_SendOwedReversals: deliver them, oldest first, each to\n"
    "        the host that took its approval; with --host, the one record\n"
    "        ID to HOST instead, after asking (for a host gone for good)\n"
    "  drop  remove one, after asking, once the host's operator has\n"
    "        settled it by hand; line:N removes line N, as list names a\n"
    "        line that is no record\n\n"
    "'qorcat reversals ACTION --help' describes an action.\n"
    "exit status: 0 done (send: nothing is owed any more), 1 the journal\n"
    "cannot be read, something is still owed, or nothing was dropped; 2 the\n"
    "command line broke a rule.\n";
// The reversal message's data field that holds the card account; MaskedAccount masks it before
// list prints it.
constexpr int kAccountField = 3;  // of a reversal message

// Each call reads the installation settings again and opens the journal at the place they choose;
// ShowRecord and RemoveRecord each open their own, so a drop reads the journal twice.
OwedJournal OpenJournal() {
  return OwedJournal(
      approval::OwedJournalPlaceFor(settings::ReadInstallationSettings()));
}

// "45s", "12m", "3h07m", "2d04h".
std::string Age(std::int64_t recordedAt) {
  // Wall-clock seconds since the epoch, compared with recordedAt below.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A record stamped later than now, as after the clock was set back, shows as 0s rather than a
  // negative age.
  const long long seconds = now > recordedAt ? now - recordedAt : 0;
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%llds", seconds);
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%lldm", seconds / 60);
  } else if (seconds < 86400) {
    // Hours and minutes: 11220 seconds gives 11220 / 3600 = 3 hours and 11220 % 3600 / 60 = 7
    // minutes, printed "3h07m".
    std::snprintf(text, sizeof text, "%lldh%02lldm", seconds / 3600,
                  seconds % 3600 / 60);
  } else {
    // Days and hours: 187200 seconds gives 2 days and 14400 / 3600 = 4 hours, printed "2d04h";
    // minutes are dropped at this size.
    std::snprintf(text, sizeof text, "%lldd%02lldh", seconds / 86400,
                  seconds % 86400 / 3600);
  }
  return text;
}

// A header text as it may be printed: bytes outside printable ASCII as '?'.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Where char is signed, bytes from 0x80 up compare as negative and are caught by the first
    // test; where it is unsigned, the second test catches them.
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return shown;
}

// Views the stored message text as raw bytes, cuts out data field kAccountField and returns it
// masked.
std::string MaskedAccount(const std::string& message) {
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  return framing::MaskAccount(framing::DataField(bytes, kAccountField));
}

// Prints one list row; line is the entry's zero-based position in the journal and is shown
// one-based, the same number drop accepts as line:N.
void PrintEntry(const OwedJournal& journal, const JournalEntry& entry,
                std::size_t line) {
  if (!entry.record) {
    std::printf("line %zu: not a record; kept, never sent\n", line + 1);
    return;
  }
  const approval::OwedReversal& r = entry.record->reversal;
  // A record whose message cannot be opened is still listed, with the account column replaced by a
  // warning.
  const auto message = journal.Open(entry);
  // Column widths match the header List prints, so rows line up under ID, AGE, SERIAL and the
  // rest; an empty host is shown as "(first host)".
  std::printf(
      "%-4u %-7s %-6s %-8s %-8s %-15s %-5d %s\n", r.id,
      Age(r.recordedAt).c_str(), Printable(r.reversalSerial).c_str(),
      Printable(r.approvalSerial).c_str(), Printable(r.transactionCode).c_str(),
      r.host.empty() ? "(first host)" : Printable(r.host).c_str(), r.port,
      message ? MaskedAccount(*message).c_str()
              : "CANNOT BE OPENED: kept, never sent");
}

// Exits 1 only when the journal cannot be read; an empty journal prints "0 owed reversal(s)" with
// no header and exits 0.
int List() {
  const OwedJournal journal = OpenJournal();
  const auto entries = journal.Read();
  if (!entries) {
    std::fputs("qorcat reversals: the journal cannot be read\n", stderr);
    return 1;
  }
  // The count covers every journal entry, lines that are no record included.
  std::printf("%d owed reversal(s)\n", static_cast<int>(entries->size()));
  if (entries->empty()) return 0;
  std::printf("%-4s %-7s %-6s %-8s %-8s %-15s %-5s %s\n", "ID", "AGE", "SERIAL",
              "APPROVAL", "CODE", "HOST", "PORT", "ACCOUNT");
  for (std::size_t i = 0; i < entries->size(); ++i) {
    PrintEntry(journal, (*entries)[i], i);
  }
  return 0;
}

int Send() {
  // Stays -1 in the printout if the export leaves it unset.
  int stillOwed = -1;
  const int result = QorCat_SendOwedReversals(&stillOwed);
  // For this export 1 means that a reversal is still owed, not that a
  // request went out.
  const std::string meaning = result == QORCAT_INCOMPLETE
                                  ? "a reversal is still owed"
                                  : ResultMeaning(result);
  std::printf("QorCat_SendOwedReversals result %d: %s; still owed: %d\n",
              result, meaning.c_str(), stillOwed);
  // Any result but QORCAT_OK, QORCAT_INCOMPLETE included, exits 1, as kUsage promises for
  // something still owed.
  return result == QORCAT_OK ? 0 : 1;
}

constexpr char kDropQuestion[] =
    "Drop this owed reversal? It will never be sent; do this only when the "
    "host's operator has settled it. [y/N] ";

// Only an answer whose first character is y or Y counts as yes: "yes" and "Y" agree, while an
// empty line, "n" or end of input refuse.
bool Confirmed(const char* question) {
  std::fputs(question, stdout);
  std::fflush(stdout);
  char answer[16] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

// What drop removes: the record with an id, or a journal line by number.
struct DropTarget {
  unsigned long number = 0;
  bool line = false;  // number is a line (1 = first), not a record's id
};

// Line targets compare the zero-based index with the one-based number, so index 2 matches line:3;
// id targets match only entries that are records, never the lines list marks as no record.
bool Matches(const JournalEntry& entry, std::size_t index,
             const DropTarget& target) {
  if (target.line) return index + 1 == target.number;
  return entry.record && entry.record->reversal.id == target.number;
}

std::string TargetName(const DropTarget& target) {
  return (target.line ? "line " : "owed reversal ") +
         std::to_string(target.number);
}

// Shows the entry about to be dropped and returns its line; nothing when
// there is none.
std::optional<std::string> ShowRecord(const DropTarget& target) {
  // Reads a fresh copy of the journal and returns the first matching entry's whole line, which
  // RemoveRecord later looks for in place of the id or number.
  const OwedJournal journal = OpenJournal();
  const auto entries = journal.Read();
  if (!entries) {
    std::fputs("qorcat reversals: the journal cannot be read\n", stderr);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    if (!Matches((*entries)[i], i, target)) continue;
    PrintEntry(journal, (*entries)[i], i);
    return (*entries)[i].line;
  }
  std::fprintf(stderr, "qorcat reversals: no %s\n", TargetName(target).c_str());
  return std::nullopt;
}

// Removes the record shown, under the journal's lock and atomically. It
// is found by its whole line, not its id: while the question was open it
// may have been delivered and its id given to a newer record.
bool RemoveRecord(const std::string& line) {
  // Rereads the journal rather than reusing ShowRecord's copy, so records added or delivered while
  // the question was open stay as they now are in the rewritten journal.
  const OwedJournal journal = OpenJournal();
  auto entries = journal.Read();
  if (!entries) return false;
  // The first such line only: two lines that are no record may be alike.
  const auto found = std::find_if(
      entries->begin(), entries->end(),
      [&line](const JournalEntry& entry) { return entry.line == line; });
  // The line is gone already, for example delivered meanwhile: nothing is written and drop reports
  // failure.
  if (found == entries->end()) return false;
  entries->erase(found);
  // The journal is written back without the one entry; a failed write counts as not dropped.
  return journal.Write(*entries);
}

// "7" names record 7; "line:3" the journal's third line.
std::string TakeDropTarget(std::string_view value, DropTarget& target) {
  constexpr std::string_view kLinePrefix = "line:";
  target.line = value.starts_with(kLinePrefix);
  if (target.line) value.remove_prefix(kLinePrefix.size());
  long number = 0;
  std::string rule =
      tools::NumberInRange(value, target.line ? 1 : 0, 2147483647L, number);
  if (!rule.empty()) return rule + " (or line:N)";
  target.number = static_cast<unsigned long>(number);
  return "";
}

// Exits 0 only after a removal; 1 when the target is missing, the answer is not yes or the removal
// fails; a stopped parse returns StopStatus's code.
int Drop(std::span<char* const> args) {
  bool yes = false;
  DropTarget target;
  const tools::Option options[] = {
      {"--yes", "", "drop without asking", [&yes](std::string_view) {
         yes = true;
         return std::string();
       }}};
  const tools::Operand operands[] = {
      {"ID|line:N",
       "the owed reversal's id, or line:N for line N of the journal (a line "
       "that is no record), as list shows them",
       [&target](std::string_view value) {
         return TakeDropTarget(value, target);
       }}};
  const tools::CommandLine commandLine{
      "qorcat reversals drop",
      "Removes one owed reversal, or a line that is no record, after asking; "
      "it is never sent then.",
      options, operands, ""};
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(commandLine, args))) {
    return *status;
  }
  // The question is asked without holding the journal's lock, so a till
  // that sends or records meanwhile is not held up.
  const auto line = ShowRecord(target);
  if (!line) return 1;
  // --yes skips only the question; the entry is still shown and still looked up by its line.
  if (!yes && !Confirmed(kDropQuestion)) {
    std::puts("not dropped");
    return 1;
  }
  if (!RemoveRecord(*line)) {
    std::fprintf(stderr, "qorcat reversals: %s not dropped\n",
                 TargetName(target).c_str());
    return 1;
  }
  std::printf("dropped %s\n", TargetName(target).c_str());
  return 0;
}

// Sends record id to host in a call of the library's own making.
int SendOneTo(unsigned id, const std::string& host) {
  dialog::TransactionDialog dialog("qorcat reversals send",
                                   dialog::CallPort::kEachRecord,
                                   settings::ReadInstallationSettings());
  // The library's own send, within this dialog, of record id to host; outcome carries its result
  // and the count still owed.
  const auto outcome = approval::SendOwedReversalTo(dialog, id, host);
  // The dialog is finished with the outcome's result before anything is printed, whatever that
  // result is.
  dialog.Finish(outcome.result);
  // Here this result means no owed record carries the id, so it is reported as such instead of
  // through ResultMeaning.
  if (outcome.result == QORCAT_NO_SUCH_FIELD) {
    std::fprintf(stderr, "qorcat reversals: no owed reversal %u\n", id);
    return 1;
  }
  std::printf("owed reversal %u to %s: result %d (%s); still owed: %d\n", id,
              tools::Shown(host).c_str(), outcome.result,
              ResultMeaning(outcome.result).c_str(), outcome.stillOwed);
  return outcome.result == QORCAT_OK ? 0 : 1;
}

int SendElsewhere(const std::string& host, bool yes, unsigned id) {
  // Shows record id as drop would, so the operator sees the host it was recorded for before
  // agreeing to another.
  const auto line = ShowRecord({id, false});
  if (!line) return 1;
  const std::string question =
      "Send this owed reversal to " + tools::Shown(host) +
      " instead of the host that took its approval? [y/N] ";
  if (!yes && !Confirmed(question.c_str())) {
    std::puts("not sent");
    return 1;
  }
  return SendOneTo(id, host);
}

int Send(std::span<char* const> args) {
  std::string host;
  bool yes = false;
  std::vector<std::string> operands;
  const tools::Option options[] = {
      {"--host", "HOST",
       "send the one record ID to HOST instead of the host that took its "
       "approval",
       [&host](std::string_view value) {
         if (!settings::IsHostText(value)) {
           return std::string("must be an IPv4 or IPv6 address or a DNS name");
         }
         host = value;
         return std::string();
       }},
      {"--yes", "", "with --host: send without asking",
       [&yes](std::string_view) {
         yes = true;
         return std::string();
       }}};
  // ID is taken only with --host: plain send delivers every record.
  std::span<char* const> rest = args;
  std::optional<unsigned> id;
  if (!rest.empty() &&
      std::string_view(rest.back()).find_first_not_of("0123456789") ==
          std::string_view::npos) {
    long number = 0;
    if (!tools::NumberInRange(rest.back(), 1, 2147483647L, number).empty()) {
      return tools::RefuseUsage(kProgram, "ID", "must be a record's id");
    }
    id = static_cast<unsigned>(number);
    rest = rest.first(rest.size() - 1);
  }
  const tools::CommandLine line{
      "qorcat reversals send [--host HOST [--yes] ID]",
      "Delivers the owed reversals, oldest first, each to the host that took "
      "its approval; with --host, the one record ID to HOST.",
      options,
      {},
      ""};
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, rest))) {
    return *status;
  }
  // Refuses --host without ID and ID without --host: "send 12" alone is refused through
  // RefuseUsage.
  if (host.empty() != !id.has_value()) {
    return tools::RefuseUsage(kProgram, "--host and ID",
                              "go together: both or neither");
  }
  if (!host.empty()) return SendElsewhere(host, yes, *id);
  // Plain send hands everything to the library export, and its result decides the exit status.
  return Send();
}

// An action without options or operands: list.
int RunPlainAction(std::string_view program, std::string_view summary,
                   std::span<char* const> args, int (*action)()) {
  const tools::CommandLine line{program, summary, {}, {}, ""};
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, args))) {
    return *status;
  }
  // The action runs only when StopStatus yields no code to stop with.
  return action();
}

}  // namespace

int RunReversalsCommand(std::span<char* const> args) {
  // With no arguments, action is empty and rest stays the empty span; otherwise rest is everything
  // after the action word.
  const std::string_view action = args.empty() ? "" : args[0];
  const auto rest = args.empty() ? args : args.subspan(1);
  if (action == "list") {
    return RunPlainAction("qorcat reversals list",
                          "Lists the owed reversals kept.", rest, List);
  }
  if (action == "send") return Send(rest);
  if (action == "drop") return Drop(rest);
  // Help is recognised here only as the first word; after an action it goes to that action's own
  // parser.
  if (action == "--help" || action == "-h") {
    std::fputs(kUsage, stdout);
    return kExitDone;
  }
  if (action.empty()) {
    return tools::RefuseUsage(kProgram, "ACTION", "is missing");
  }
  return tools::RefuseUsage(kProgram, "ACTION " + std::string(action),
                            "must be list, send or drop");
}

}  // namespace qorcat::cli
