// The per-call transaction object: every worker creates one on its stack
// for the length of an exported call and runs its host conversations
// through it. It refers to the waits and trust settings of the call, which
// must outlive it: it cannot be made from a temporary.
#pragma once

#include <cstdint>
#include <span>

#include "transport/exchange_settings.h"
#include "transport/host_exchange.h"

namespace qorcat::transport {

class TransactionDialog {
 public:
  explicit TransactionDialog(
      const ExchangeSettings& settings = DefaultExchangeSettings())
      : settings_(settings) {}
  // The settings would end before the dialog that refers to them.
  explicit TransactionDialog(const ExchangeSettings&& settings) = delete;
  TransactionDialog(const TransactionDialog&) = delete;
  TransactionDialog& operator=(const TransactionDialog&) = delete;

  int HostExchange(const char* hostAddress, int port,
                   std::span<const std::uint8_t> request,
                   std::span<const std::uint8_t> signatureBlock,
                   std::span<std::uint8_t, kResponseSize> response,
                   const RequestGate& gate = {},
                   ExchangeSteps* steps = nullptr) const {
    return transport::HostExchange(hostAddress, port, request, signatureBlock,
                                   response, settings_, gate, steps);
  }

  const ExchangeSettings& settings() const { return settings_; }

 private:
  const ExchangeSettings& settings_;
};

}  // namespace qorcat::transport
