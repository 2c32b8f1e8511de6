#include "transport/final_confirmation.h"

#include <array>
#include <cstdint>

#include "qorcatssl.h"
#include "transport/control_bytes.h"

namespace qorcat::transport {

int ReadSignatureConfirmation(HostConnection& connection) {
  std::array<std::uint8_t, kSignatureConfirmationSize> confirmation{};
  connection.SetTimeouts(connection.timing().shortTimeoutMs);
  if (connection.Read(confirmation) <= 0) return QORCAT_INCOMPLETE;
  return confirmation[kSignatureConfirmationEscIndex] == kEsc ||
                 confirmation[0] == kSignatureConfirmation
             ? QORCAT_OK
             : QORCAT_INCOMPLETE;
}

int ReadConfirmation(HostConnection& connection) {
  std::array<std::uint8_t, kConfirmationSize> confirmation{};
  connection.SetTimeouts(connection.timing().shortTimeoutMs);
  if (connection.Read(confirmation) <= 0) return QORCAT_INCOMPLETE;
  return confirmation[kConfirmationEscIndex] == kEsc ? QORCAT_OK
                                                     : QORCAT_INCOMPLETE;
}

}  // namespace qorcat::transport
