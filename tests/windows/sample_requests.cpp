/*
 * Builds the sample requests with framing::BuildMessage and cuts each to the length it reports.
 * Also supplies today's date as text and whole-file reads for the tests.
 */
#include "sample_requests.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "platform/local_date.h"

namespace qorcat::wine {
namespace {

std::vector<unsigned char> Build(std::string_view terminal,
                                 std::string_view code,
                                 std::string_view shortCode,
                                 std::span<const std::string_view> fields) {
  // The buffer starts at the largest request size. If BuildMessage returns no length, the request
  // is cut to zero bytes and comes back empty.
  std::vector<unsigned char> request(framing::kMaxRequestLength);
  const auto length = framing::BuildMessage(
      request, {terminal, ' ', "0000", code, shortCode}, fields);
  request.resize(length.value_or(0));
  return request;
}

}  // namespace

std::vector<unsigned char> ApprovalRequest(std::string_view terminal) {
  const std::string_view fields[] = {"01", "0000", "9410000000001234=2512",
                                     "00", "1004", "0"};
  return Build(terminal, "D1", "D1", fields);
}

std::vector<unsigned char> RuleDownloadRequest(std::string_view terminal,
                                               std::string_view date) {
  const std::string_view fields[] = {"S1", date, "0"};
  return Build(terminal, "RULE", "RU", fields);
}

std::string TodayText() {
  const platform::LocalDate today = platform::Today();
  // Sixteen bytes hold the eight digits and the terminator. Each part is zero-padded, so month 3
  // prints as 03.
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", today.year, today.month,
                today.day);
  return text;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so the iterator range is empty and so
  // is the vector.
  return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace qorcat::wine
