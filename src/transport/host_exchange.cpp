/*
 * Runs one conversation over a HostConnection, whose destructor tears the session down on every
 * return. It opens and waits for the ready signal, lets the gate withhold the request, sends it,
 * then reads the response until framing::HoldsWholeMessage finds it whole. A non-empty
 * signatureBlock picks the signature trailer, otherwise the acknowledgement is sent. Only a
 * confirmed conversation records the confirmation step and keeps its TLS session for resumption.
 */
#include "transport/host_exchange.h"

#include "framing/control_bytes.h"
#include "framing/message_end.h"
#include "qorcatssl.h"
#include "transport/final_confirmation.h"
#include "transport/host_connection.h"

namespace qorcat::transport {
namespace {

// Sends the signature block (its write is not checked) and reads the
// confirmation.
int FinishWithSignatureBlock(HostConnection& connection,
                             std::span<const std::uint8_t> signatureBlock) {
  if (connection.Write(signatureBlock, connection.timing().longTimeoutMs) > 0) {
    connection.Reach(ExchangeStep::kTrailerSent);
  }
  return ReadSignatureConfirmation(connection);
}

// Sends the acknowledgement trailer and reads the confirmation.
int FinishWithAcknowledgement(HostConnection& connection) {
  // A write of 0 or -1 ends the conversation here, so no confirmation is awaited after a failed
  // acknowledgement.
  if (connection.Write(framing::kAcknowledgement,
                       connection.timing().longTimeoutMs) <= 0) {
    return QORCAT_INCOMPLETE;
  }
  connection.Reach(ExchangeStep::kTrailerSent);
  return ReadConfirmation(connection);
}

}  // namespace

int HostExchange(const char* hostAddress, int port,
                 std::span<const std::uint8_t> request,
                 std::span<const std::uint8_t> signatureBlock,
                 std::span<std::uint8_t, kResponseSize> response,
                 const ExchangeSettings& settings, const RequestGate& gate,
                 ExchangeSteps* steps) {
  HostConnection connection;
  connection.Observe(steps);
  if (const int ready = connection.OpenWhenReady(hostAddress, port, settings,
                                                 gate.pauseBegins);
      ready != QORCAT_OK) {
    return ready;
  }
  if (gate.mayWriteRequest && !gate.mayWriteRequest()) {
    return QORCAT_INTERNAL_FAILURE;
  }
  // A short write is tolerated: the host answers what it received.
  connection.SendRequest(request);

  const int received = connection.ReadMessage(
      response, settings.timing.longTimeoutMs, framing::HoldsWholeMessage);
  // ReadMessage returns 0 when nothing arrived, and has then already given the session up.
  if (received <= 0) return QORCAT_INCOMPLETE;
  connection.ReachResponse(received);
  // DLE DLE at the start means the host broke off; no trailer follows.
  if (response[0] == framing::kDle && response[1] == framing::kDle) {
    connection.NoteBreakOff();
    return QORCAT_INCOMPLETE;
  }

  const int finished =
      signatureBlock.empty()
          ? FinishWithAcknowledgement(connection)
          : FinishWithSignatureBlock(connection, signatureBlock);
  // Keeping the session only here means a session is reused only after a conversation that
  // completed.
  if (finished == QORCAT_OK) {
    connection.Reach(ExchangeStep::kConfirmation);
    connection.Complete();
  }
  return finished;
}

}  // namespace qorcat::transport
