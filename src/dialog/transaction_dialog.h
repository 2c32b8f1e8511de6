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
#include <span>
#include <string_view>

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

  // One conversation with the installation's host on port, traced under
  // label: transport::HostExchange's results and rules.
  int HostExchange(int port, std::span<const std::uint8_t> request,
                   std::span<const std::uint8_t> signatureBlock,
                   std::span<std::uint8_t, transport::kResponseSize> response,
                   std::string_view label,
                   const transport::RequestGate& gate = {});

  // Ends the call with its result: the trace, when on, is written.
  int Finish(int result) noexcept;

 private:
  settings::InstallationSettings installation_;
  transport::ExchangeSettings exchange_;
  trace::CallTrace trace_;
  // Every notice shown on this thread while the call runs goes into its
  // trace too: the trace says why.
  platform::NoticeCopy noticeCopy_;
};

}  // namespace qorcat::dialog
