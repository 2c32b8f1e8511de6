/*
 * Builds the trace line for one host attempt and, when nothing was sent, a reason drawn from the
 * result code and the recorded steps. A null steps pointer is accepted throughout and only removes
 * detail.
 */
#include "dialog/host_attempt_note.h"

#include "qorcatssl.h"
#include "transport/host_exchange.h"

namespace qorcat::dialog {
namespace {

// True only when steps were recorded and this step has a value.
bool Reached(const transport::ExchangeSteps* steps,
             transport::ExchangeStep step) {
  return steps != nullptr &&
         steps->reached[static_cast<std::size_t>(step)].has_value();
}

std::string HandshakeFailure(const transport::ExchangeSteps* steps) {
  std::string why("the TLS handshake failed");
  // The chain refusal is added in parentheses only when one was recorded.
  if (steps != nullptr && steps->chainRefusal[0] != '\0') {
    why.append(" (").append(steps->chainRefusal.data()).append(")");
  }
  return why;
}

}  // namespace

std::string WhyHostWasLeft(int result, const transport::ExchangeSteps* steps) {
  switch (result) {
    case QORCAT_NO_CONNECTION:
      if (steps != nullptr && steps->nameUnresolved) {
        return "the name did not resolve";
      }
      return "no connection";
    case QORCAT_NO_READY_SIGNAL:
      // Connected but with no finished handshake: the reason given is the TLS handshake rather
      // than the missing ready signal.
      if (Reached(steps, transport::ExchangeStep::kConnected) &&
          !Reached(steps, transport::ExchangeStep::kHandshakeDone)) {
        return HandshakeFailure(steps);
      }
      return "no ready signal";
    case QORCAT_TIMEOUTS_NOT_SET:
      return "the socket time-outs could not be set";
    default:
      // Any other result is shown by its number.
      return "result " + std::to_string(result);
  }
}

std::string HostAttemptNote(const HostAttemptFacts& facts) {
  std::string note("host ");
  note.append(std::to_string(facts.number))
      .append(" of ")
      .append(std::to_string(facts.count))
      .append(": ")
      .append(facts.host)
      .append(" port ")
      .append(std::to_string(facts.port));
  if (facts.steps != nullptr && facts.steps->peerAddress[0] != '\0') {
    note.append(" (address ").append(facts.steps->peerAddress.data());
    note.append(")");
  }
  // A result that may mean something was sent gives no time or reason, because the call keeps this
  // host.
  if (!transport::NothingSent(facts.result)) {
    return note.append(", the call stays with it");
  }
  note.append(", left after ")
      .append(std::to_string(facts.took.count()))
      .append(" ms: ")
      .append(WhyHostWasLeft(facts.result, facts.steps));
  return note;
}

}  // namespace qorcat::dialog
