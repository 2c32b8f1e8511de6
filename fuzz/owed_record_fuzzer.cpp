// A line of the journal of owed reversals, which anyone who can write the
// file may have changed. The input is the line.
//
// Round-trip property: a line that parses is exactly the line its record
// writes, and the header the seal is bound to is the record's own, so a
// record has one spelling and a changed byte never parses into the same
// record.
#include <string>
#include <string_view>

#include "approval/owed/owed_record.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace qorcat::approval;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto record = ParseOwedRecord(line);
  if (!record) return 0;
  QORCAT_FUZZ_CHECK(OwedRecordLine(record->reversal, record->sealedMessage) ==
                    line);
  QORCAT_FUZZ_CHECK(record->header == OwedRecordHeader(record->reversal));
  QORCAT_FUZZ_CHECK(line.starts_with(record->header + ' '));
  return 0;
}
