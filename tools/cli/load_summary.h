// What qorcat load tells at the end: the results by code, the latency
// percentiles and the approvals per second; and the CSV of every approval.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "till_process.h"

namespace qorcat::cli {

// The line shown while the tills run: approvals done, per second, results
// so far.
std::string ProgressLine(const std::vector<TillReport>& reports, long expected,
                         double elapsedMs);

// The summary, printed to out.
void PrintLoadSummary(std::FILE* out, const std::vector<TillReport>& reports,
                      long expected, double elapsedMs);

// One header line, then one line per approval: till, serial, start and
// duration in milliseconds, result. False when the file cannot be written.
bool WriteLoadCsv(const std::string& path,
                  const std::vector<TillReport>& reports);

}  // namespace qorcat::cli
