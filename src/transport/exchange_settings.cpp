#include "transport/exchange_settings.h"

#include "config/library_config.h"

namespace qorcat::transport {

const ExchangeSettings& DefaultExchangeSettings() {
  static const ExchangeSettings settings{ExchangeTiming{},
                                         std::string(config::kTlsCaFile)};
  return settings;
}

}  // namespace qorcat::transport
