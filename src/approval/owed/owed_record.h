// One owed reversal as the journal keeps it: a line of text of its own.
//
//   R2 ID TIME PORT HEX(host) HEX(reversal serial) HEX(approval serial)
//      HEX(transaction code) HEX(sealed message)
//
// (one line, fields separated by single spaces). Records of libraries
// that did not name the host are "R1" records, without HEX(host); they
// are still read and belong to the installation's first host. Everything before
// the last space is the record's header, which the seal binds: a record whose
// header or sealed bytes were changed does not open. The reversal message
// itself, which carries the card account, is only ever stored sealed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorcat::approval {

struct OwedReversal {
  unsigned id = 0;              // unique within the journal, from 1
  std::int64_t recordedAt = 0;  // seconds since 1970-01-01 UTC
  int port = 0;                 // the port the reversal is sent to
  std::string reversalSerial;   // the reversal's own serial number text
  std::string approvalSerial;   // the serial number of the approval
  std::string transactionCode;  // the approval request's transaction code
  // The host that received the approval, which the reversal goes to; empty
  // in an R1 record.
  std::string host;
};

// The header text a record is sealed with.
std::string OwedRecordHeader(const OwedReversal& reversal);

// The whole record line, without its line end.
std::string OwedRecordLine(const OwedReversal& reversal,
                           std::string_view sealedMessage);

struct ParsedOwedRecord {
  OwedReversal reversal;
  std::string header;         // as stored: what the seal is bound to
  std::string sealedMessage;  // the sealed bytes, decoded from hex
};

// The record a line holds, or nothing when the line is not one exactly as
// OwedRecordLine writes it.
std::optional<ParsedOwedRecord> ParseOwedRecord(std::string_view line);

}  // namespace qorcat::approval
