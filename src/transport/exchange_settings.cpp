/*
 * Builds once, on first use, the settings every conversation starts from: the default timing plus
 * the CA file and oldest TLS version compiled in.
 */
#include "transport/exchange_settings.h"

#include "config/library_config.h"

namespace qorcat::transport {

// Rejects at compile time a configured version outside 10 to 13 before it is cast to TlsVersion.
static_assert(config::kTlsMinimumVersion >= 10 &&
                  config::kTlsMinimumVersion <= 13,
              "the oldest TLS version is 1.0 to 1.3");

namespace {

ExchangeSettings CompiledInSettings() {
  ExchangeSettings settings;
  settings.caFile = config::kTlsCaFile;
  settings.tlsMinimum = static_cast<TlsVersion>(config::kTlsMinimumVersion);
  return settings;
}

}  // namespace

const ExchangeSettings& DefaultExchangeSettings() {
  // A function-local static is initialized once, even with concurrent first calls, and the
  // reference stays valid for the process's life.
  static const ExchangeSettings settings = CompiledInSettings();
  return settings;
}

}  // namespace qorcat::transport
