/*
 * Carries out a call's host conversations. TryHosts walks the installation's hosts, or only the
 * chosen one, through an attempt callback; it notes each attempt in the trace and keeps the first
 * host that may hold a request. HostExchange wraps transport::HostExchange in a gate whose pause
 * hook fires once across attempts, and HostExchangeWith aims at one given host. Notices go to the
 * platform sink and, through noticeCopy_, into the trace. Finish writes the trace and passes the
 * result through.
 */
#include "dialog/transaction_dialog.h"

#include <chrono>

#include "dialog/host_attempt_note.h"
#include "framing/shown_text.h"

namespace qorcat::dialog {
namespace {

// This is NoticeCopy's callback; callTrace is the dialog's own trace_, given at construction.
void CopyIntoTrace(std::string_view text, void* callTrace) {
  static_cast<trace::CallTrace*>(callTrace)->NoticeShown(text);
}

// The gate as every attempt of one conversation sees it: what begins in
// the pause begins once, at the first host that gets that far.
transport::RequestGate OnceOnly(const transport::RequestGate& gate,
                                bool& pauseBegun) {
  // Every member of the gate keeps the caller's value except pauseBegins, which is wrapped.
  transport::RequestGate once = gate;
  if (gate.pauseBegins) {
    // Both gate and pauseBegun are captured by reference, so they must outlive the copy;
    // HostExchange keeps them alive for the whole TryHosts.
    once.pauseBegins = [&gate, &pauseBegun] {
      // A later host that reaches the pause finds the flag already set and does not call the hook
      // again.
      if (pauseBegun) return;
      pauseBegun = true;
      gate.pauseBegins();
    };
  }
  return once;
}

}  // namespace

transport::ExchangeSettings ExchangeSettingsFor(
    const settings::InstallationSettings& installation) {
  const settings::HostSettings& hosts = installation.hosts;
  transport::ExchangeSettings exchange = transport::DefaultExchangeSettings();
  exchange.sessionReuse = installation.tlsSessionReuse;
  exchange.caFile = hosts.tlsCaFile;
  exchange.tlsMinimum = static_cast<transport::TlsVersion>(hosts.tlsMinVersion);
  exchange.serverName = hosts.tlsServerName;
  exchange.pins.assign(hosts.tlsPins.begin(), hosts.tlsPins.end());
  return exchange;
}

// installation is copied into the parameter and only read by ExchangeSettingsFor, so the order in
// which the arguments are evaluated does not matter.
TransactionDialog::TransactionDialog(
    std::string_view exportName, CallPort port,
    settings::InstallationSettings installation)
    : TransactionDialog(exportName, port, installation,
                        ExchangeSettingsFor(installation)) {}

// Declaration order matters here: trace_ is built from installation_ after that member is moved
// in, and noticeCopy_ takes trace_'s address.
TransactionDialog::TransactionDialog(
    std::string_view exportName, CallPort port,
    settings::InstallationSettings installation,
    transport::ExchangeSettings exchange)
    : installation_(std::move(installation)),
      exchange_(std::move(exchange)),
      trace_(installation_.trace, exportName, PortOf(port)),
      noticeCopy_(CopyIntoTrace, &trace_) {}

// This runs from the constructor's initializer list, so it may read only installation_, which is
// already set by then.
int TransactionDialog::PortOf(CallPort port) const {
  switch (port) {
    case CallPort::kApproval:
      return installation_.hosts.approvalPort;
    case CallPort::kSecureModule:
      return installation_.hosts.secureModulePort;
    case CallPort::kEachRecord:
      break;
  }
  // kEachRecord gives 0.
  return 0;
}

void TransactionDialog::Notice(std::string_view utf8Text) const noexcept {
  platform::ShowNotice(utf8Text);
}

bool TransactionDialog::RefuseUnusableSettings() const {
  const auto& faults = installation_.hosts.faults;
  // An empty fault list lets the call go on; otherwise only the first fault is shown.
  if (faults.empty()) return false;
  // The value is shown as any text the library writes: whatever an
  // installation typed there, card data included, goes out masked.
  settings::SettingFault shown = faults.front();
  shown.value = framing::ShownText(shown.value);
  Notice(settings::FaultNotice(shown, installation_.profilePath));
  return true;
}

int TransactionDialog::TryHosts(int port, std::string_view label,
                                trace::ConversationKind kind,
                                const HostAttempt& attempt) {
  // Once a host has taken a request, later conversations go to it alone, as a one-host list.
  if (!chosenHost_.empty()) {
    return TryEachHost({chosenHost_}, port, label, kind, attempt);
  }
  return TryEachHost(installation_.hosts.HostList(), port, label, kind,
                     attempt);
}

// hosts is taken by value so that the chosen name can be swapped out of this copy without touching
// the caller's list.
int TransactionDialog::TryEachHost(std::vector<std::string> hosts, int port,
                                   std::string_view label,
                                   trace::ConversationKind kind,
                                   const HostAttempt& attempt) {
  // An empty list makes no attempt and returns QORCAT_NO_CONNECTION.
  int result = QORCAT_NO_CONNECTION;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    transport::ExchangeSteps* steps = trace_.Conversation(label, kind);
    const auto began = std::chrono::steady_clock::now();
    result = attempt(hosts[i].c_str(), steps);
    NoteAttempt({hosts[i], port, i + 1, hosts.size(),
                 std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - began),
                 result, steps});
    // The loop stops at the first result that may have sent something; the last attempt's result
    // is returned either way.
    if (!transport::NothingSent(result)) {
      // This swaps instead of copying, which is harmless because the loop ends here.
      chosenHost_.swap(hosts[i]);
      break;
    }
  }
  return result;
}

// Once a host may hold the request, nothing may fail the call: a line
// that cannot be built is left out.
void TransactionDialog::NoteAttempt(const HostAttemptFacts& facts) noexcept {
  // With the trace off, the line is never built.
  if (!trace_.On()) return;
  try {
    trace_.ConversationHost(HostAttemptNote(facts));
  } catch (...) {
    // No memory for the line: the record goes without it.
  }
}

int TransactionDialog::HostExchange(
    int port, std::span<const std::uint8_t> request,
    std::span<const std::uint8_t> signatureBlock,
    std::span<std::uint8_t, transport::kResponseSize> response,
    std::string_view label, const transport::RequestGate& gate) {
  // One flag lives for the whole conversation, across every host tried.
  bool pauseBegun = false;
  const transport::RequestGate once = OnceOnly(gate, pauseBegun);
  return TryHosts(port, label, trace::ConversationKind::kExchange,
                  [&](const char* host, transport::ExchangeSteps* steps) {
                    return transport::HostExchange(host, port, request,
                                                   signatureBlock, response,
                                                   exchange_, once, steps);
                  });
}

int TransactionDialog::HostExchangeWith(
    const std::string& host, int port, std::span<const std::uint8_t> request,
    std::span<std::uint8_t, transport::kResponseSize> response,
    std::string_view label) {
  // There is no gate and no signature block; if this host may have taken the request, it also
  // becomes the call's chosen host.
  return TryEachHost({host}, port, label, trace::ConversationKind::kExchange,
                     [&](const char* each, transport::ExchangeSteps* steps) {
                       return transport::HostExchange(each, port, request, {},
                                                      response, exchange_, {},
                                                      steps);
                     });
}

int TransactionDialog::Finish(int result) noexcept {
  // Writes the trace when it is on and returns the result unchanged.
  trace_.Finish(result);
  return result;
}

}  // namespace qorcat::dialog
