#include "transport/host_exchange.h"

#include <array>

#include "qorcatssl.h"
#include "transport/control_bytes.h"
#include "transport/host_connection.h"

namespace qorcat::transport {
namespace {

constexpr std::array<std::uint8_t, kAcknowledgementSize> kAcknowledgement{
    kAck, kAck, kAck, kAck, kAck};

// Sends the signature block (its write is not checked) and reads the
// confirmation: ESC at index 5 or 'S' at index 0 completes the exchange.
int FinishWithSignatureBlock(HostConnection& connection,
                             std::span<const std::uint8_t> signatureBlock) {
  connection.Write(signatureBlock);
  std::array<std::uint8_t, kConfirmationSize> confirmation{};
  connection.SetTimeouts(connection.timing().shortTimeoutMs);
  if (connection.Read(confirmation) <= 0) return QORCAT_INCOMPLETE;
  return confirmation[5] == kEsc || confirmation[0] == kSignatureConfirmation
             ? QORCAT_OK
             : QORCAT_INCOMPLETE;
}

// Sends ACK x5 and reads a confirmation of up to five bytes: ESC at index 1
// completes the exchange.
int FinishWithAcknowledgement(HostConnection& connection) {
  if (connection.Write(kAcknowledgement) <= 0) return QORCAT_INCOMPLETE;
  std::array<std::uint8_t, kConfirmationSize> confirmation{};
  connection.SetTimeouts(connection.timing().shortTimeoutMs);
  if (connection.Read(std::span(confirmation).first<kAcknowledgementSize>()) <=
      0) {
    return QORCAT_INCOMPLETE;
  }
  return confirmation[1] == kEsc ? QORCAT_OK : QORCAT_INCOMPLETE;
}

}  // namespace

int HostExchange(const char* hostAddress, int port,
                 std::span<const std::uint8_t> request,
                 std::span<const std::uint8_t> signatureBlock,
                 std::span<std::uint8_t, kResponseSize> response,
                 const ExchangeSettings& settings,
                 const RequestGate& mayWriteRequest) {
  HostConnection connection;
  if (const int ready = connection.OpenWhenReady(hostAddress, port, settings);
      ready != QORCAT_OK) {
    return ready;
  }
  if (mayWriteRequest && !mayWriteRequest()) return QORCAT_INTERNAL_FAILURE;
  // A short write is tolerated: the host answers what it received.
  connection.SendRequest(request);

  connection.SetTimeouts(settings.timing.longTimeoutMs);
  if (connection.Read(response) <= 0) return QORCAT_INCOMPLETE;
  if (response[0] == kDle && response[1] == kDle) return QORCAT_INCOMPLETE;

  return signatureBlock.empty()
             ? FinishWithAcknowledgement(connection)
             : FinishWithSignatureBlock(connection, signatureBlock);
}

}  // namespace qorcat::transport
