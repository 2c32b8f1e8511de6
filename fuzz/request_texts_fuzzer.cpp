// The texts the library takes from a caller's request: the reversal (its
// code, account texts of both sources, field 5), the account texts and the
// signature header. Input parts: the request (zero-padded to the shortest
// usable request), the reversed approval's serial (4 bytes), the date
// (year from two bytes, month, day).
//
// Properties: the reversal fits its buffer; the signature header is 81
// characters with its terminator after them; account texts lie inside the
// request.
#include <algorithm>
#include <cstring>

#include "approval/account_text.h"
#include "approval/reversal.h"
#include "approval/short_date.h"
#include "approval/signature_header.h"
#include "framing/data_field.h"
#include "framing/message_layout.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

using namespace qorcat::approval;
using qorcat::framing::DataField;
using qorcat::framing::kMinRequestLength;

bool Inside(std::string_view text, std::span<const std::uint8_t> request) {
  const auto* begin = reinterpret_cast<const char*>(request.data());
  return text.empty() || (text.data() >= begin &&
                          text.data() + text.size() <= begin + request.size());
}

DateText Date(std::span<const std::uint8_t> part) {
  std::array<std::uint8_t, 4> value{};
  std::copy_n(part.begin(), std::min(part.size(), value.size()), value.begin());
  return ShortDate(value[0] << 8 | value[1], value[2], value[3]);
}

void CheckReversal(std::span<const std::uint8_t> request,
                   const SerialText& serial, const DateText& date) {
  const auto code = DecideReversal(request);
  if (!code) return;
  for (const std::string_view account :
       {ReversalAccountText(DataField(request, 3)),
        SecureModuleAccountText(request)}) {
    QORCAT_FUZZ_CHECK(Inside(account, request));
    ReversalBuffer reversal{};
    const ReversalFields fields{*code, serial, account, DataField(request, 5),
                                date};
    QORCAT_FUZZ_CHECK(BuildReversal(request, fields, reversal) <=
                      reversal.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  qorcat::fuzz::InputParts parts({data, size});
  std::vector<std::uint8_t> request(kMinRequestLength, 0);
  const auto requestPart = parts.Next();
  if (requestPart.size() > request.size()) request.resize(requestPart.size());
  std::copy(requestPart.begin(), requestPart.end(), request.begin());
  SerialText serial{};
  const auto serialPart = parts.Next();
  std::copy_n(serialPart.begin(), std::min(serialPart.size(), serial.size()),
              serial.begin());
  const DateText date = Date(parts.Next());

  QORCAT_FUZZ_CHECK(Inside(HeaderAccountText(DataField(request, 3)), request));
  const SignatureHeader header = ComposeSignatureHeader(request, date);
  QORCAT_FUZZ_CHECK(header[kSignatureHeaderSize] == '\0');
  CheckReversal(request, serial, date);
  return 0;
}
