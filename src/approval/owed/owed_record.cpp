/*
 * Turns an OwedReversal into a space-separated record line and back. OwedRecordHeader writes the
 * mark, the decimal id, time and port, then hex of the host (R2 only), the serials and the code;
 * OwedRecordLine appends the hex of the sealed message. ParseOwedRecord splits the line and drops
 * the R2 host field so both marks share field positions. It checks each field's range and length,
 * then rebuilds the line and compares it, so only a line in exactly the written form is a record
 * and its rebuilt header is the one that was sealed.
 */
#include "approval/owed/owed_record.h"

#include <charconv>
#include <limits>
#include <vector>

#include "framing/hex_text.h"
#include "settings/host_settings.h"

namespace qorcat::approval {
namespace {

// R1 records were written before records named their host; they are
// still read, and belong to the installation's first host.
constexpr std::string_view kRecordMarkWithoutHost = "R1";
constexpr std::string_view kRecordMark = "R2";
// The mark, six header fields (seven with the host), the seal.
constexpr std::size_t kFieldCountWithoutHost = 8;
constexpr std::size_t kFieldCount = 9;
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
  // Rejects text that from_chars does not consume whole, such as "12x" or " 12", and values
  // outside lowest..highest; for an unsigned Number, "-1" fails to parse at all.
  if (error != std::errc() || end != text.data() + text.size() ||
      value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// Each space ends a field, so two spaces in a row give an empty field, and an empty line gives one
// empty field, which fails both count checks.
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
  // An empty host makes an R1 header, so an R2 line whose host decodes to empty never matches its
  // rebuilt line and is rejected.
  std::string header(reversal.host.empty() ? kRecordMarkWithoutHost
                                           : kRecordMark);
  header.append(" ").append(std::to_string(reversal.id));
  header.append(" ").append(std::to_string(reversal.recordedAt));
  header.append(" ").append(std::to_string(reversal.port));
  if (!reversal.host.empty()) header.append(" ").append(HexText(reversal.host));
  return header + ' ' + HexText(reversal.reversalSerial) + ' ' +
         HexText(reversal.approvalSerial) + ' ' +
         HexText(reversal.transactionCode);
}

std::string OwedRecordLine(const OwedReversal& reversal,
                           std::string_view sealedMessage) {
  return OwedRecordHeader(reversal) + ' ' + HexText(sealedMessage);
}

std::optional<ParsedOwedRecord> ParseOwedRecord(std::string_view line) {
  auto fields = SplitAtSpaces(line);
  std::optional<std::string> host = std::string();
  if (fields.size() == kFieldCount && fields[0] == kRecordMark) {
    host = FromHex(fields[4]);
    if (host && !settings::IsHostText(*host)) return std::nullopt;
    // After this erase, fields 4 to 7 are the two serials, the code and the sealed bytes in both
    // forms.
    fields.erase(fields.begin() + 4);
  } else if (fields.size() != kFieldCountWithoutHost ||
             fields[0] != kRecordMarkWithoutHost) {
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
  // Besides failed parses, this rejects an empty sealed message, serials longer than
  // kLongestSerial bytes, and a code longer than kLongestCode bytes.
  if (!host || !id || !recordedAt || !port || !reversalSerial ||
      !approvalSerial || !code || !sealed || sealed->empty() ||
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
                     std::move(*code),
                     std::move(*host)};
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
