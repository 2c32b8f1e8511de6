/*
 * Turns the tills' reports into text. Results are counted per code and listed in ascending code
 * order because std::map keeps its keys sorted. Rates are approvals per second of elapsed time,
 * and latency percentiles use the nearest rank over the sorted durations. The CSV lists the
 * reports in the order they were received.
 */
#include "load_summary.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "output.h"

namespace qorcat::cli {
namespace {

std::map<int, long> CountByResult(const std::vector<TillReport>& reports) {
  std::map<int, long> counts;
  for (const TillReport& report : reports) ++counts[report.result];
  return counts;
}

// The nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double percent) {
  if (sorted.empty()) return 0;
  // rank = ceil(p/100 × n), clamped to 1..n and used 1-based. With 10 values, 90 gives rank 9,
  // which is sorted[8]; 100 gives the largest value. An empty vector gives 0.
  const auto rank = static_cast<std::size_t>(
      std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

double PerSecond(std::size_t count, double elapsedMs) {
  // A zero elapsed time gives a rate of 0 rather than a division by zero.
  return elapsedMs > 0 ? static_cast<double>(count) * 1000.0 / elapsedMs : 0;
}

}  // namespace

std::string ProgressLine(const std::vector<TillReport>& reports, long expected,
                         double elapsedMs) {
  // For example: "12/40 approvals, 3.0/s, results 0:11 98:1".
  std::string line = std::to_string(reports.size()) + "/" +
                     std::to_string(expected) + " approvals, ";
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f/s",
                PerSecond(reports.size(), elapsedMs));
  line += rate;
  line += ", results";
  for (const auto& [result, count] : CountByResult(reports)) {
    line.append(" ")
        .append(std::to_string(result))
        .append(":")
        .append(std::to_string(count));
  }
  return line;
}

void PrintLoadSummary(std::FILE* out, const std::vector<TillReport>& reports,
                      long expected, double elapsedMs) {
  std::fprintf(out, "%zu of %ld approvals in %.2f s: %.1f approvals/s\n",
               reports.size(), expected, elapsedMs / 1000.0,
               PerSecond(reports.size(), elapsedMs));
  std::fprintf(out, "results:\n");
  for (const auto& [result, count] : CountByResult(reports)) {
    std::fprintf(out, "  %4d  %6ld  %s\n", result, count,
                 ResultMeaning(result).c_str());
  }
  std::vector<double> durations;
  for (const TillReport& report : reports) {
    durations.push_back(report.durationMs);
  }
  std::sort(durations.begin(), durations.end());
  // The 100th percentile is the largest duration, printed as max.
  std::fprintf(out, "latency ms: median %.1f, 90%% %.1f, 99%% %.1f, max %.1f\n",
               Percentile(durations, 50), Percentile(durations, 90),
               Percentile(durations, 99), Percentile(durations, 100));
}

bool WriteLoadCsv(const std::string& path,
                  const std::vector<TillReport>& reports) {
  std::ofstream csv(path);
  csv << "till,serial,start_ms,duration_ms,result\n";
  for (const TillReport& report : reports) {
    char line[128];
    std::snprintf(line, sizeof line, "%d,%s,%.3f,%.3f,%d\n", report.till,
                  report.serial.c_str(), report.startMs, report.durationMs,
                  report.result);
    csv << line;
  }
  // The stream's state after the last write is the answer; a path that cannot be opened fails
  // every write and yields false.
  return static_cast<bool>(csv);
}

}  // namespace qorcat::cli
