#include "approval/owed/owed_record.h"

#include <charconv>
#include <limits>
#include <vector>

namespace qorcat::approval {
namespace {

constexpr std::string_view kRecordMark = "R1";
constexpr std::size_t kFieldCount = 8;  // the mark, six header fields, seal
constexpr std::size_t kLongestSerial = 4;
constexpr std::size_t kLongestCode = 8;
constexpr int kHighestPort = 65535;
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string Hex(std::string_view bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Upper-case hex only: the one spelling the journal writes, so a stored
// record has exactly one form.
std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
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
         std::to_string(reversal.port) + ' ' + Hex(reversal.reversalSerial) +
         ' ' + Hex(reversal.approvalSerial) + ' ' +
         Hex(reversal.transactionCode);
}

std::string OwedRecordLine(const OwedReversal& reversal,
                           std::string_view sealedMessage) {
  return OwedRecordHeader(reversal) + ' ' + Hex(sealedMessage);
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
