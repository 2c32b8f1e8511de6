// The per-call transaction object: the frame makes one for each exported
// call and hands it to the call's worker, which carries out every host
// conversation of the call through it. It holds what the call needs
// besides its arguments:
// - the installation's settings, read once when the call starts;
// - the waits and the trust of the call's conversations;
// - the call's trace, always there: when the installation does not trace
//   it is off and keeps nothing;
// - where the call's notices go: to the POS program's notice sink, and a
//   copy into the trace.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialog/host_attempt_note.h"
#include "platform/notice.h"
#include "settings/installation_settings.h"
#include "trace/call_trace.h"
#include "transport/exchange_settings.h"
#include "transport/host_exchange.h"

namespace qorcat::dialog {

// The port a call talks to, named in its trace.
enum class CallPort {
  kApproval,
  kSecureModule,
  kEachRecord,  // each conversation has the port of the record it sends
};

// The waits and the trust of an installation's conversations: the
// compiled-in ones, with what the installation changes.
transport::ExchangeSettings ExchangeSettingsFor(
    const settings::InstallationSettings& installation);

class TransactionDialog {
 public:
  // A call of exportName under the installation's settings, with the
  // exchange settings that follow from them or with the ones given (tests
  // pass shorter waits).
  TransactionDialog(std::string_view exportName, CallPort port,
                    settings::InstallationSettings installation);
  TransactionDialog(std::string_view exportName, CallPort port,
                    settings::InstallationSettings installation,
                    transport::ExchangeSettings exchange);
  TransactionDialog(const TransactionDialog&) = delete;
  TransactionDialog& operator=(const TransactionDialog&) = delete;

  const settings::InstallationSettings& Installation() const {
    return installation_;
  }
  const transport::ExchangeSettings& Exchange() const { return exchange_; }
  trace::CallTrace& Trace() { return trace_; }
  const trace::CallTrace& Trace() const { return trace_; }

  // The installation's port for a kind of call (0 for kEachRecord).
  int PortOf(CallPort port) const;

  // Shows a text to the operator; the trace keeps a copy.
  void Notice(std::string_view utf8Text) const noexcept;

  // One attempt of a conversation with host on port, recording its steps
  // into steps (null: not traced); its result as transport::HostExchange
  // gives them.
  using HostAttempt =
      std::function<int(const char* host, transport::ExchangeSteps* steps)>;

  // A conversation on port, traced under label. While no host of the call
  // has taken a request, the installation's hosts are tried in order until
  // an attempt ends with anything but a result that means nothing was sent
  // (transport::NothingSent); that host takes every later conversation of
  // the call, and no other host is tried again. The result is the last
  // attempt's. Each attempt is noted in the trace: the host, its address
  // and port, how long it took and why it was left.
  int TryHosts(int port, std::string_view label, trace::ConversationKind kind,
               const HostAttempt& attempt);

  // transport::HostExchange's results and rules, through TryHosts. The
  // gate's pauseBegins runs once in the call, whichever host reaches it.
  int HostExchange(int port, std::span<const std::uint8_t> request,
                   std::span<const std::uint8_t> signatureBlock,
                   std::span<std::uint8_t, transport::kResponseSize> response,
                   std::string_view label,
                   const transport::RequestGate& gate = {});

  // The same, with host alone (the host an owed reversal belongs to).
  int HostExchangeWith(
      const std::string& host, int port, std::span<const std::uint8_t> request,
      std::span<std::uint8_t, transport::kResponseSize> response,
      std::string_view label);

  // The host that took the call's request; empty until one did.
  const std::string& ChosenHost() const { return chosenHost_; }

  // The first setting that does not parse, shown to the operator and
  // noted in the trace; false when every setting parses and the call may
  // go on.
  bool RefuseUnusableSettings() const;

  // Ends the call with its result: the trace, when on, is written.
  int Finish(int result) noexcept;

 private:
  int TryEachHost(std::vector<std::string> hosts, int port,
                  std::string_view label, trace::ConversationKind kind,
                  const HostAttempt& attempt);
  void NoteAttempt(const HostAttemptFacts& facts) noexcept;

  settings::InstallationSettings installation_;
  transport::ExchangeSettings exchange_;
  std::string chosenHost_;
  trace::CallTrace trace_;
  // Every notice shown on this thread while the call runs goes into its
  // trace too: the trace says why.
  platform::NoticeCopy noticeCopy_;
};

}  // namespace qorcat::dialog
