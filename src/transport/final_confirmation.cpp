/*
 * Reads the host's final confirmation and turns it into QORCAT_OK or QORCAT_INCOMPLETE. Each
 * reader hands ReadMessage a buffer of the confirmation's full size and a predicate that lets the
 * read stop as soon as the deciding byte has arrived. The result is then judged by the ESC at its
 * fixed index or, for the signature form, also by an 'S' in the first byte. A failed or empty read
 * counts as incomplete.
 */
#include "transport/final_confirmation.h"

#include <array>
#include <cstdint>

#include "framing/control_bytes.h"
#include "qorcatssl.h"

namespace qorcat::transport {
namespace {

using framing::kConfirmationEscIndex;
using framing::kConfirmationSize;
using framing::kEsc;
using framing::kSignatureConfirmation;
using framing::kSignatureConfirmationEscIndex;
using framing::kSignatureConfirmationSize;

// A confirmation is whole at its full size, or as soon as the byte that
// completes the conversation is in: nothing after it can change the
// outcome.
bool HoldsSignatureConfirmation(std::span<const std::uint8_t> received) {
  // The signature form can end at its first byte: an 'S' there decides at once, without waiting
  // for the rest or the time-out.
  return received.size() >= kSignatureConfirmationSize ||
         (!received.empty() && received[0] == kSignatureConfirmation) ||
         (received.size() > kSignatureConfirmationEscIndex &&
          received[kSignatureConfirmationEscIndex] == kEsc);
}

bool HoldsConfirmation(std::span<const std::uint8_t> received) {
  return received.size() >= kConfirmationSize ||
         (received.size() > kConfirmationEscIndex &&
          received[kConfirmationEscIndex] == kEsc);
}

}  // namespace

int ReadSignatureConfirmation(HostConnection& connection) {
  std::array<std::uint8_t, kSignatureConfirmationSize> confirmation{};
  if (connection.ReadMessage(confirmation, connection.timing().shortTimeoutMs,
                             HoldsSignatureConfirmation) <= 0) {
    return QORCAT_INCOMPLETE;
  }
  // Bytes not received stay zero from the initialisation, so a short read cannot match ESC or 'S'
  // through leftover content.
  return confirmation[kSignatureConfirmationEscIndex] == kEsc ||
                 confirmation[0] == kSignatureConfirmation
             ? QORCAT_OK
             : QORCAT_INCOMPLETE;
}

int ReadConfirmation(HostConnection& connection) {
  std::array<std::uint8_t, kConfirmationSize> confirmation{};
  if (connection.ReadMessage(confirmation, connection.timing().shortTimeoutMs,
                             HoldsConfirmation) <= 0) {
    return QORCAT_INCOMPLETE;
  }
  return confirmation[kConfirmationEscIndex] == kEsc ? QORCAT_OK
                                                     : QORCAT_INCOMPLETE;
}

}  // namespace qorcat::transport
