// The per-call object as tests make it: the settings a call of this
// process would read now (its profile and environment), with the host on
// loopback and the short waits of tests.
#pragma once

#include <string_view>
#include <utility>

#include "dialog/transaction_dialog.h"
#include "settings/installation_settings.h"
#include "support/fast_exchange.h"

namespace qorcat::testing {

inline constexpr char kLoopbackAddress[] = "127.0.0.1";

// The installation's settings now, with the host at 127.0.0.1 and both of
// its ports at port.
inline settings::InstallationSettings LoopbackInstallation(int port) {
  settings::InstallationSettings installation =
      settings::ReadInstallationSettings();
  installation.hosts.host = kLoopbackAddress;
  installation.hosts.backupHosts.clear();
  installation.hosts.approvalPort = port;
  installation.hosts.secureModulePort = port;
  return installation;
}

// Runs worker(dialog) in a call of exportName to the loopback host at port,
// and finishes the call with its result, as the frame does.
template <typename Worker>
int CallOnLoopback(int port, Worker&& worker,
                   transport::ExchangeSettings exchange = FastExchange(),
                   std::string_view exportName = "Qor_Approval") {
  dialog::TransactionDialog dialog(exportName, dialog::CallPort::kApproval,
                                   LoopbackInstallation(port),
                                   std::move(exchange));
  return dialog.Finish(worker(dialog));
}

}  // namespace qorcat::testing
