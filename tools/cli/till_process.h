// One till of qorcat load: a process of its own, with a profile of its own
// (so serial numbers of its own), making approvals one after another and
// reporting each on a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace qorcat::cli {

struct TillPlan {
  int till = 0;  // 1, 2, ...: its terminal identifier is TILLnnnn
  long approvals = 0;
  bool h2 = false;
  std::string signatureBmp;                     // empty: no signature
  std::string profile;                          // the till's own profile file
  std::chrono::steady_clock::time_point start;  // of the whole load
};

// One approval as a till reports it.
struct TillReport {
  int till = 0;
  std::string serial;  // the approval's own serial number
  double startMs = 0;  // after the load's start
  double durationMs = 0;
  int result = 0;
};

struct TillProcess {
  pid_t pid = -1;
  int reports = -1;  // read end of the till's pipe
};

// Starts the till's process; nothing when the system refuses one. The
// calling process must not have called the library yet (it holds no
// locks to copy).
std::optional<TillProcess> StartTill(const TillPlan& plan);

// One report line as the till writes it; nothing for another line.
std::optional<TillReport> ParseTillReport(const std::string& line);

}  // namespace qorcat::cli
