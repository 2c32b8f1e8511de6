#include "output.h"

#include <cstdio>

#include "qorcatssl.h"

namespace qorcat::cli {

const char* ResultMeaning(int result) {
  switch (result) {
    case QORCAT_OK:
      return "complete";
    case QORCAT_INCOMPLETE:
      return "request sent, conversation incomplete";
    case QORCAT_SIGNATURE_FAILED:
      return "signature block not built; nothing sent";
    case QORCAT_INCOMPLETE_NOT_REVERSED:
      return "incomplete; this transaction needs no reversal";
    case QORCAT_REVERSAL_INCOMPLETE:
      return "incomplete; the reversal did not complete: a reversal is owed";
    case QORCAT_REVERSED:
      return "incomplete; the reversal completed";
    case QORCAT_READER_FAILED:
      return "card-reader library not usable";
    case QORCAT_SETUP_EXCHANGE_FAILED:
      return "setup exchange failed";
    case QORCAT_READER_UPDATE_FAILED:
      return "card reader refused the update";
    case QORCAT_NO_READY_SIGNAL:
      return "no ready signal; nothing sent";
    case QORCAT_NO_CONNECTION:
      return "no connection; nothing sent";
    case QORCAT_TIMEOUTS_NOT_SET:
      return "time-outs not settable; nothing sent";
    case QORCAT_BAD_REQUEST:
      return "refused by the library; nothing sent";
    case QORCAT_INTERNAL_FAILURE:
      return "internal failure; nothing sent";
    default:
      return "unknown result";
  }
}

void PrintHex(std::string_view label, std::span<const std::uint8_t> bytes) {
  std::printf("%.*s (%zu bytes):", static_cast<int>(label.size()), label.data(),
              bytes.size());
  for (const std::uint8_t byte : bytes) std::printf(" %02X", byte);
  std::printf("\n");
}

void PrintText(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      std::putchar(c);
    } else {
      std::printf("\\x%02X", byte);
    }
  }
}

}  // namespace qorcat::cli
