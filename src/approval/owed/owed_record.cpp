#include "approval/owed/owed_record.h"

#include <charconv>
#include <limits>
#include <vector>

#include "framing/hex_text.h"

namespace qorcat::approval {
namespace {

constexpr std::string_view kRecordMark = "R1";
constexpr std::size_t kFieldCount = 8;  // the mark, six header fields, seal
constexpr std::size_t kLongestSerial = 4;
constexpr std::size_t kLongestCode = 8;
constexpr int kHighestPort = 65535;
using framing::HexText;

// Upper-case hex only: the one spelling the journal writes, so a stored
// record has exactly one form.
std::optional<std::string> FromHex(std::string_view text) {
  const auto bytes = framing::ParseHex(text, framing::HexCase::kUpper);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

template <typename Number>
std::optional<Number> Decimal(std::string_view text, Number lowest,
                              Number highest) {
  Number value{};
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> SplitAtSpaces(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return fields;
    line.remove_prefix(space + 1);
  }
}

}  // namespace

std::string OwedRecordHeader(const OwedReversal& reversal) {
  return std::string(kRecordMark) + ' ' + std::to_string(reversal.id) + ' ' +
         std::to_string(reversal.recordedAt) + ' ' +
         std::to_string(reversal.port) + ' ' +
         HexText(reversal.reversalSerial) + ' ' +
         HexText(reversal.approvalSerial) + ' ' +
         HexText(reversal.transactionCode);
}

std::string OwedRecordLine(const OwedReversal& reversal,
                           std::string_view sealedMessage) {
  return OwedRecordHeader(reversal) + ' ' + HexText(sealedMessage);
}

std::optional<ParsedOwedRecord> ParseOwedRecord(std::string_view line) {
  const auto fields = SplitAtSpaces(line);
  if (fields.size() != kFieldCount || fields[0] != kRecordMark) {
    return std::nullopt;
  }
  const auto id =
      Decimal<unsigned>(fields[1], 1, std::numeric_limits<unsigned>::max());
  const auto recordedAt = Decimal<std::int64_t>(
      fields[2], 0, std::numeric_limits<std::int64_t>::max());
  const auto port = Decimal<int>(fields[3], 1, kHighestPort);
  auto reversalSerial = FromHex(fields[4]);
  auto approvalSerial = FromHex(fields[5]);
  auto code = FromHex(fields[6]);
  auto sealed = FromHex(fields[7]);
  if (!id || !recordedAt || !port || !reversalSerial || !approvalSerial ||
      !code || !sealed || sealed->empty() ||
      reversalSerial->size() > kLongestSerial ||
      approvalSerial->size() > kLongestSerial || code->size() > kLongestCode) {
    return std::nullopt;
  }
  ParsedOwedRecord record;
  record.reversal = {*id,
                     *recordedAt,
                     *port,
                     std::move(*reversalSerial),
                     std::move(*approvalSerial),
                     std::move(*code)};
  record.header = OwedRecordHeader(record.reversal);
  record.sealedMessage = std::move(*sealed);
  // Only the one spelling the journal writes is a record ("01" for 1 is
  // not), so a record's header is exactly what it was sealed with.
  if (OwedRecordLine(record.reversal, record.sealedMessage) != line) {
    return std::nullopt;
  }
  return record;
}

}  // namespace qorcat::approval
