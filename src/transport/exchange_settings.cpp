#include "transport/exchange_settings.h"

#include "config/library_config.h"

namespace qorcat::transport {

static_assert(config::kTlsMinimumVersion >= 10 &&
                  config::kTlsMinimumVersion <= 13,
              "the oldest TLS version is 1.0 to 1.3");

const ExchangeSettings& DefaultExchangeSettings() {
  static const ExchangeSettings settings{
      ExchangeTiming{}, std::string(config::kTlsCaFile),
      static_cast<TlsVersion>(config::kTlsMinimumVersion)};
  return settings;
}

}  // namespace qorcat::transport
