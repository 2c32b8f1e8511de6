// qorcat load: several tills, each a process of its own with a profile of
// its own, making approvals against the configured host at once; then the
// results, the latency percentiles and the rate.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "common/command_line.h"
#include "config/library_config.h"
#include "load_summary.h"
#include "simulator_probe.h"
#include "till_process.h"

namespace qorcat::cli {
namespace {

using Clock = std::chrono::steady_clock;

// At both limits, expected = 1000 × 100000 = 100,000,000, which still fits in a long.
constexpr long kMostTills = 1000;
constexpr long kMostApprovals = 100000;
// How often the progress line is renewed, and the longest wait for a
// report in between.
constexpr int kProgressEveryMs = 500;
// exit status: some approval did not complete; the host is no simulator.
constexpr int kExitNotAllComplete = 1;
// The exit status used when the host is not the simulator or cannot be reached.
constexpr int kExitRefusedHost = 3;

// The defaults are one till, one approval, the approval port, no signature bitmap and no CSV.
struct LoadOptions {
  long tills = 1;
  long approvals = 1;
  bool h2 = false;
  std::string signatureBmp;
  std::string csv;
  bool yesRealHost = false;
};

constexpr char kSummary[] =
    "Starts N tills, each a process of its own with its own profile, each\n"
    "making M approvals one after another against the configured host,\n"
    "shows their progress, then the results by code, the latency\n"
    "percentiles and the approvals per second. Only well-formed approvals\n"
    "are sent. Before it starts, it completes one TLS handshake with the\n"
    "host and hangs up, to see whether the host is the simulator.";

const char kDetails[] =
    "exit status:\n"
    "  0  every approval completed (result 0)\n"
    "  1  some approval did not complete, or a till could not start\n"
    "  2  the command line broke a rule\n"
    "  3  the host is not the simulator and --yes-real-host was not given,\n"
    "     or it cannot be reached\n";

// Every handler writes into o, so the table must not outlive o. An empty returned string means the
// value was accepted.
std::vector<tools::Option> Options(LoadOptions& o) {
  return {
      {"--tills", "N", "N tills side by side, 1 to 1000 (default 1)",
       [&o](std::string_view v) {
         return tools::NumberInRange(v, 1, kMostTills, o.tills);
       }},
      {"--approvals", "M", "M approvals a till, 1 to 100000 (default 1)",
       [&o](std::string_view v) {
         return tools::NumberInRange(v, 1, kMostApprovals, o.approvals);
       }},
      {"--h2", "", "call H2_Qor_Approval on port 17003",
       [&o](std::string_view) {
         o.h2 = true;
         return std::string();
       }},
      {"--signature-bmp", "FILE", "signature type B with this bitmap file",
       [&o](std::string_view v) {
         o.signatureBmp = v;
         return std::string();
       }},
      {"--csv", "FILE",
       "write one line per approval: till, serial, start, duration, result",
       [&o](std::string_view v) {
         o.csv = v;
         return std::string();
       }},
      {"--yes-real-host", "",
       "run against a host that is not the simulator: every approval is a "
       "real transaction there",
       [&o](std::string_view) {
         o.yesRealHost = true;
         return std::string();
       }},
  };
}

// False, with the reason printed, when the load must not start.
bool HostMayBeLoaded(const LoadOptions& options) {
  // The probe goes to the same port the approvals will use; --h2 selects the secure-module port.
  const int port =
      options.h2 ? config::kSecureModulePort : config::kApprovalPort;
  const HostKind kind = ProbeHostKind(config::kHostAddress, port);
  // Because this test comes before the unreachable check, --yes-real-host lets an unreachable host
  // through as well.
  if (kind == HostKind::kSimulator || options.yesRealHost) return true;
  if (kind == HostKind::kUnreachable) {
    std::fprintf(stderr, "qorcat load: the host %s:%d cannot be reached\n",
                 config::kHostAddress, port);
    return false;
  }
  std::fprintf(stderr,
               "qorcat load: the host %s:%d is not the simulator: every "
               "approval would be a real transaction there (--yes-real-host "
               "to run anyway)\n",
               config::kHostAddress, port);
  return false;
}

// Holds a till's process and its report descriptor, the bytes of a line received without its
// newline yet, and whether that descriptor is still being read.
struct RunningTill {
  TillProcess process;
  std::string pending;  // a report line not yet whole
  bool open = true;
};

// Reads what the tills have reported, waiting at most waitMs.
void CollectReports(std::vector<RunningTill>& tills,
                    std::vector<TillReport>& reports, int waitMs) {
  // There is one pollfd per till, in the same order, so watched[i] belongs to tills[i]. A closed
  // till gets -1, which poll ignores.
  std::vector<pollfd> watched;
  for (const RunningTill& till : tills) {
    watched.push_back({till.open ? till.process.reports : -1, POLLIN, 0});
  }
  // A timeout or a poll error reads nothing; RunTills simply calls again.
  if (poll(watched.data(), watched.size(), waitMs) <= 0) return;
  for (std::size_t i = 0; i < tills.size(); ++i) {
    if (watched[i].revents == 0) continue;
    char buffer[4096];
    // At most one read of 4096 bytes per ready till on each call; a report split across reads
    // waits in pending.
    const ssize_t got = read(tills[i].process.reports, buffer, sizeof buffer);
    // End of file or a read error marks the till closed; RunTills stops once every till is closed.
    if (got <= 0) {
      tills[i].open = false;
      continue;
    }
    tills[i].pending.append(buffer, static_cast<std::size_t>(got));
    // Each whole line is parsed and removed. For example, pending "a\nb" yields report a and keeps
    // "b". Lines that ParseTillReport rejects are dropped.
    for (std::size_t end;
         (end = tills[i].pending.find('\n')) != std::string::npos;) {
      if (auto report = ParseTillReport(tills[i].pending.substr(0, end))) {
        reports.push_back(*report);
      }
      tills[i].pending.erase(0, end + 1);
    }
  }
}

bool AnyOpen(const std::vector<RunningTill>& tills) {
  for (const RunningTill& till : tills) {
    if (till.open) return true;
  }
  return false;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

void ShowProgress(const std::vector<TillReport>& reports, long expected,
                  Clock::time_point start) {
  // On a terminal the line is rewritten in place with \r; otherwise each update is a line of its
  // own.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  std::fprintf(
      stderr, terminal ? "\r%s" : "%s\n",
      ProgressLine(reports, expected, MillisecondsSince(start)).c_str());
  std::fflush(stderr);
}

// Starts every till, then collects their reports until all have ended.
std::vector<TillReport> RunTills(const LoadOptions& options,
                                 const std::filesystem::path& profiles,
                                 Clock::time_point start, bool& allStarted) {
  std::vector<RunningTill> tills;
  // Profiles are named till-1.INI through till-N.INI inside the temporary directory, and every
  // plan gets the same start time point. A till that fails to start is left out, and allStarted
  // records this.
  for (int till = 1; till <= options.tills; ++till) {
    const auto profile =
        profiles /
        std::string("till-").append(std::to_string(till)).append(".INI");
    const TillPlan plan{till,
                        options.approvals,
                        options.h2,
                        options.signatureBmp,
                        profile.string(),
                        start};
    if (auto process = StartTill(plan)) tills.push_back({*process, {}, true});
  }
  allStarted = static_cast<long>(tills.size()) == options.tills;
  // expected counts the approvals of tills that did not start as well, so a missing till shows up
  // as a shortfall.
  const long expected = options.tills * options.approvals;
  std::vector<TillReport> reports;
  auto nextProgress = Clock::now();
  // Each pass waits at most kProgressEveryMs. nextProgress advances in fixed steps, so after a
  // long pass progress is shown on each pass until it catches up.
  while (AnyOpen(tills)) {
    CollectReports(tills, reports, kProgressEveryMs);
    if (Clock::now() >= nextProgress) {
      ShowProgress(reports, expected, start);
      nextProgress += std::chrono::milliseconds(kProgressEveryMs);
    }
  }
  // A final line, once every till has closed.
  ShowProgress(reports, expected, start);
  for (RunningTill& till : tills) {
    // Descriptors are closed and children reaped only after all reports are in; waitpid blocks
    // until that child exits.
    close(till.process.reports);
    waitpid(till.process.pid, nullptr, 0);
  }
  // Ends the line that was being rewritten with \r.
  if (isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  return reports;
}

}  // namespace

// The steps run in order: parse, check the host, make the profile directory, run the tills, remove
// the directory, print the summary, write the CSV, choose the status.
int RunLoadCommand(std::span<char* const> args) {
  LoadOptions options;
  const auto optionTable = Options(options);
  const tools::CommandLine line{
      "qorcat load", kSummary, optionTable, {}, kDetails};
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, args))) {
    return *status;
  }
  if (!HostMayBeLoaded(options)) return kExitRefusedHost;
  std::error_code error;
  // mkdtemp replaces XXXXXX in place, so pattern becomes the new directory's path.
  char pattern[] = "/tmp/qorcat-load-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::fprintf(stderr,
                 "qorcat load: cannot make a directory for the "
                 "tills' profiles\n");
    return kExitNotAllComplete;
  }
  const std::filesystem::path profiles(pattern);
  const auto start = Clock::now();
  bool allStarted = false;
  const std::vector<TillReport> reports =
      RunTills(options, profiles, start, allStarted);
  const double elapsedMs = MillisecondsSince(start);
  // A failed removal lands in error and is ignored, so a leftover directory does not change the
  // exit status.
  std::filesystem::remove_all(profiles, error);

  const long expected = options.tills * options.approvals;
  PrintLoadSummary(stdout, reports, expected, elapsedMs);
  // A CSV that cannot be written gives status 1, after the summary has already been printed.
  if (!options.csv.empty() && !WriteLoadCsv(options.csv, reports)) {
    std::fprintf(stderr, "qorcat load: cannot write %s\n", options.csv.c_str());
    return kExitNotAllComplete;
  }
  // Complete means every till started, every expected report arrived, and each report has result
  // 0. For example, 2 tills × 3 approvals need 6 reports, all with result 0.
  const bool allComplete =
      allStarted && static_cast<long>(reports.size()) == expected &&
      std::all_of(reports.begin(), reports.end(),
                  [](const TillReport& r) { return r.result == 0; });
  return allComplete ? 0 : kExitNotAllComplete;
}

}  // namespace qorcat::cli
