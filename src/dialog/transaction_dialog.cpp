#include "dialog/transaction_dialog.h"

namespace qorcat::dialog {
namespace {

void CopyIntoTrace(std::string_view text, void* callTrace) {
  static_cast<trace::CallTrace*>(callTrace)->NoticeShown(text);
}

}  // namespace

transport::ExchangeSettings ExchangeSettingsFor(
    const settings::InstallationSettings& installation) {
  transport::ExchangeSettings exchange = transport::DefaultExchangeSettings();
  exchange.sessionReuse = installation.tlsSessionReuse;
  return exchange;
}

TransactionDialog::TransactionDialog(
    std::string_view exportName, CallPort port,
    settings::InstallationSettings installation)
    : TransactionDialog(exportName, port, installation,
                        ExchangeSettingsFor(installation)) {}

TransactionDialog::TransactionDialog(
    std::string_view exportName, CallPort port,
    settings::InstallationSettings installation,
    transport::ExchangeSettings exchange)
    : installation_(std::move(installation)),
      exchange_(std::move(exchange)),
      trace_(installation_.trace, exportName, PortOf(port)),
      noticeCopy_(CopyIntoTrace, &trace_) {}

int TransactionDialog::PortOf(CallPort port) const {
  switch (port) {
    case CallPort::kApproval:
      return installation_.approvalPort;
    case CallPort::kSecureModule:
      return installation_.secureModulePort;
    case CallPort::kEachRecord:
      break;
  }
  return 0;
}

void TransactionDialog::Notice(std::string_view utf8Text) const noexcept {
  platform::ShowNotice(utf8Text);
}

int TransactionDialog::HostExchange(
    int port, std::span<const std::uint8_t> request,
    std::span<const std::uint8_t> signatureBlock,
    std::span<std::uint8_t, transport::kResponseSize> response,
    std::string_view label, const transport::RequestGate& gate) {
  return transport::HostExchange(installation_.hostAddress.c_str(), port,
                                 request, signatureBlock, response, exchange_,
                                 gate, trace_.Conversation(label));
}

int TransactionDialog::Finish(int result) noexcept {
  trace_.Finish(result);
  return result;
}

}  // namespace qorcat::dialog
