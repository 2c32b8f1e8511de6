// A library call as the frame makes it: the installation's settings read
// at its start (the benchmark's profile and environment), the host on
// loopback at port, and the call finished with its result.
#pragma once

#include <string_view>
#include <utility>

#include "dialog/transaction_dialog.h"
#include "settings/installation_settings.h"
#include "transport/exchange_settings.h"

template <typename Worker>
int LoopbackCall(int port, const qorcat::transport::ExchangeSettings& exchange,
                 Worker&& worker) {
  qorcat::settings::InstallationSettings installation =
      qorcat::settings::ReadInstallationSettings();
  installation.hosts.host = "127.0.0.1";
  installation.hosts.approvalPort = port;
  installation.hosts.secureModulePort = port;
  qorcat::dialog::TransactionDialog dialog("Qor_Approval",
                                           qorcat::dialog::CallPort::kApproval,
                                           std::move(installation), exchange);
  return dialog.Finish(worker(dialog));
}
