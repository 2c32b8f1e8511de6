/*
 * Probes every configured host on both its approval port and its secure-module port, printing one
 * block for each pair: the resolved addresses, the time to connect, to finish the handshake and to
 * get the ready signal, the TLS protocol and cipher, certificate facts, and the name and pin
 * checks. A HostConnection records its progress into an ExchangeSteps observer. The connection is
 * destroyed before anything is printed, so every printer reads only what the observer recorded.
 * The overall verdict rests on the first host in the list alone; later hosts are printed but
 * cannot change it.
 */
#include "host_probe.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "common/command_line.h"
#include "dialog/transaction_dialog.h"
#include "platform/deadline.h"
#include "platform/socket.h"
#include "qorcatssl.h"
#include "simulator_probe.h"
#include "transport/host_connection.h"

namespace qorcat::cli {
namespace {

using Clock = transport::ExchangeSteps::Clock;
using transport::ExchangeStep;

// Returns -1 for a step that was never reached; otherwise the whole milliseconds from `from` to
// the step, truncated by duration_cast.
long MillisecondsTo(Clock::time_point from,
                    const std::optional<Clock::time_point>& to) {
  if (!to) return -1;
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(*to - from)
          .count());
}

// Resolves the name again, with its own deadline of waitMs from now, and only for printing; a
// timeout and a failed lookup get different texts.
void PrintAddresses(const std::string& host, int port, int waitMs) {
  const platform::ResolvedHost resolved =
      platform::ResolveHost(host, port, platform::DeadlineIn(waitMs));
  if (resolved.outcome != platform::Resolution::kResolved) {
    std::printf("  addresses         none (%s)\n",
                resolved.outcome == platform::Resolution::kTimedOut
                    ? "the name did not resolve in time"
                    : "the name does not resolve");
    return;
  }
  std::string list;
  for (const platform::SocketAddress& address : resolved.addresses) {
    // Addresses are joined with ", ", for example "a, b".
    if (!list.empty()) list.append(", ");
    list.append(address.Text());
  }
  std::printf("  addresses         %s\n", list.c_str());
}

// The step's slot in steps.reached is found by the enum's value; an empty slot prints "not
// reached".
void PrintStep(const char* name, Clock::time_point began,
               const transport::ExchangeSteps& steps, ExchangeStep step) {
  const long ms =
      MillisecondsTo(began, steps.reached[static_cast<std::size_t>(step)]);
  if (ms < 0) {
    std::printf("  %-17s not reached\n", name);
  } else {
    std::printf("  %-17s %ld ms\n", name, ms);
  }
}

// The order matters. No CA file means the name is never checked. A chain refusal of "name" means
// the name failed. Any other refusal means the chain failed before the name was reached. With no
// refusal, a negotiated protocol shows that the handshake, and so the name check, succeeded.
std::string NameCheck(const transport::ExchangeSettings& exchange,
                      const transport::ExchangeSteps& steps) {
  if (exchange.caFile.empty()) return "not checked (no CA file)";
  if (std::string_view(steps.chainRefusal.data()) == "name") {
    return "does NOT match";
  }
  if (steps.chainRefusal[0] != '\0') {
    return std::string("not reached (chain refused: ")
        .append(steps.chainRefusal.data())
        .append(")");
  }
  return steps.tlsProtocol[0] != '\0' ? "matches" : "not reached";
}

// A recorded pin match wins over any refusal text; a refusal other than "pin" leaves the pins
// unchecked.
std::string PinCheck(const transport::ExchangeSettings& exchange,
                     const transport::ExchangeSteps& steps) {
  if (exchange.pins.empty()) return "not pinned";
  if (steps.pinMatched) return "pin matched";
  if (std::string_view(steps.chainRefusal.data()) == "pin") {
    return "NO pin matches";
  }
  return "not reached";
}

void PrintCertificate(const transport::ExchangeSteps& steps, int port) {
  // Certificate facts are looked up only after a handshake, and for the peer address actually
  // reached rather than the host name.
  if (steps.peerAddress[0] == '\0' || steps.tlsProtocol[0] == '\0') return;
  const CertificateFacts facts =
      LookAtCertificate(steps.peerAddress.data(), port);
  if (!facts.seen) return;
  std::printf("  subject           %s\n", tools::Shown(facts.subject).c_str());
  std::printf("  issuer            %s\n", tools::Shown(facts.issuer).c_str());
  std::printf("  expires           %s\n", tools::Shown(facts.expiry).c_str());
}

// One host on one port; true when it was ready with everything matching.
bool ProbeOne(const std::string& host, int port,
              const transport::ExchangeSettings& exchange) {
  std::printf("%s port %d\n", tools::Shown(host).c_str(), port);
  PrintAddresses(host, port, exchange.timing.connectWaitMs);
  transport::ExchangeSteps steps;
  const Clock::time_point began = Clock::now();
  int result = QORCAT_NO_CONNECTION;
  {
    transport::HostConnection connection;
    connection.Observe(&steps);
    result = connection.OpenWhenReady(host.c_str(), port, exchange);
  }
  std::printf("  connected to      %s\n",
              steps.peerAddress[0] != '\0' ? steps.peerAddress.data() : "-");
  PrintStep("connection", began, steps, ExchangeStep::kConnected);
  PrintStep("handshake", began, steps, ExchangeStep::kHandshakeDone);
  if (steps.tlsProtocol[0] != '\0') {
    std::printf("  TLS               %s %s\n", steps.tlsProtocol.data(),
                steps.tlsCipher.data());
  }
  PrintCertificate(steps, port);
  std::printf("  name              %s\n", NameCheck(exchange, steps).c_str());
  std::printf("  pins              %s\n", PinCheck(exchange, steps).c_str());
  PrintStep("ready signal", began, steps, ExchangeStep::kReadySignal);
  // Any result other than OK is explained by WhyHostWasLeft, using the recorded steps.
  std::printf("  result            %s\n",
              result == QORCAT_OK
                  ? "ready (hung up; nothing sent)"
                  : dialog::WhyHostWasLeft(result, &steps).c_str());
  return result == QORCAT_OK;
}

}  // namespace

bool ProbeHosts(const settings::InstallationSettings& installation) {
  const transport::ExchangeSettings exchange =
      dialog::ExchangeSettingsFor(installation);
  const settings::HostSettings& hosts = installation.hosts;
  // firstAnswered stays true only if both ports of the first host answered. With no hosts at all
  // it stays true.
  bool firstAnswered = true;
  bool first = true;
  for (const std::string& host : hosts.HostList()) {
    for (const int port : {hosts.approvalPort, hosts.secureModulePort}) {
      const bool answered = ProbeOne(host, port, exchange);
      if (first) firstAnswered = firstAnswered && answered;
    }
    // Clearing first after the first host's two ports means later hosts are probed and printed but
    // never affect the result.
    first = false;
  }
  return firstAnswered;
}

}  // namespace qorcat::cli
