/*
 * Starts a forked child per till that runs plan.approvals approvals through the library and writes
 * one text line per approval to a pipe: till, the approval's serial number, its start and duration
 * in milliseconds, and the result. StartTill returns the child's pid and the pipe's read end, and
 * ParseTillReport turns each line read back into a TillReport, so the format RunTill writes and
 * the one parsed must stay alike.
 */
#include "till_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "qorcatssl.h"
#include "request_after_reversal.h"

namespace qorcat::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A well-formed approval of 10.04 for a test card, from the till's own
// terminal: the same request qorcat approve builds by default.
std::vector<unsigned char> TillRequest(int till) {
  char terminal[16];
  // Only the last four digits of the till number are kept, so till 12345 becomes TILL2345.
  std::snprintf(terminal, sizeof terminal, "TILL%04d", till % 10000);
  std::vector<unsigned char> request(framing::kMaxRequestLength);
  const std::string_view fields[] = {
      "01", "0000", "9410000000001234=2512", "00", "000000001004", "0"};
  const auto length = framing::BuildMessage(
      request, {terminal, ' ', "0000", "D1", "D1"}, fields);
  request.resize(length.value_or(0));
  return request;
}

double MillisecondsSince(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration<double, std::milli>(now - start).count();
}

// The approval's own serial number: after a reversal the buffer holds
// the reversal's.
std::string ApprovalSerial(int result, std::span<const unsigned char> request) {
  // Only these two results mean the buffer now holds a reversal, so only then is the request as
  // first sent recovered.
  if (result == QORCAT_REVERSED || result == QORCAT_REVERSAL_INCOMPLETE) {
    if (const auto sent = RequestAsSent(request)) return SerialInRequest(*sent);
  }
  return SerialInRequest(request);
}

void RunTill(const TillPlan& plan, int reports) {
  // Set in the child only, before its first library call, so the parent's environment keeps its
  // own setting.
  setenv("QORCATSSL_PROFILE", plan.profile.c_str(), 1);
  const auto approve = plan.h2 ? H2_Qor_Approval : Qor_Approval;
  const char* type = plan.signatureBmp.empty() ? "" : "B";
  std::vector<unsigned char> response(QORCAT_RESPONSE_SIZE);
  for (long i = 0; i < plan.approvals; ++i) {
    // Built afresh each time, because after a reversal the buffer holds the reversal's request.
    std::vector<unsigned char> request = TillRequest(plan.till);
    const auto began = Clock::now();
    const int result = approve(
        request.data(), static_cast<int>(request.size()), type,
        reinterpret_cast<const unsigned char*>(plan.signatureBmp.c_str()),
        static_cast<int>(plan.signatureBmp.size()), response.data());
    const auto ended = Clock::now();
    char line[128];
    const int length =
        std::snprintf(line, sizeof line, "%d %s %.3f %.3f %d\n", plan.till,
                      ApprovalSerial(result, request).c_str(),
                      MillisecondsSince(plan.start, began),
                      MillisecondsSince(began, ended), result);
    // Stops the approvals when the line cannot be written whole.
    if (length <= 0 || write(reports, line, static_cast<std::size_t>(length)) !=
                           static_cast<ssize_t>(length)) {
      return;
    }
  }
}

}  // namespace

std::optional<TillProcess> StartTill(const TillPlan& plan) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(ends[0]);
    RunTill(plan, ends[1]);
    // _exit leaves out atexit handlers and the flushing of stdio buffers copied from the parent.
    _exit(0);
  }
  // The parent closes its write end, so reading sees end of file once the child exits.
  close(ends[1]);
  return TillProcess{pid, ends[0]};
}

std::optional<TillReport> ParseTillReport(const std::string& line) {
  TillReport report;
  char serial[16] = {};
  if (std::sscanf(line.c_str(), "%d %15s %lf %lf %d", &report.till, serial,
                  &report.startMs, &report.durationMs, &report.result) != 5) {
    return std::nullopt;
  }
  report.serial = serial;
  return report;
}

}  // namespace qorcat::cli
