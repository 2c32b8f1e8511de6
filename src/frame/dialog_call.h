// The per-call object around a worker: made for the export (the
// installation's settings read once, now), handed to the worker, and
// finished with its result. Tracing never changes the result.
#pragma once

#include <string_view>

#include "dialog/transaction_dialog.h"
#include "qorcatssl.h"
#include "settings/installation_settings.h"

namespace qorcat::frame {

// Runs worker(dialog) and finishes the dialog with its result; an
// exception finishes it with QORCAT_INTERNAL_FAILURE and passes on.
template <typename Worker>
int RunInDialog(dialog::TransactionDialog& dialog, Worker&& worker) {
  int result = QORCAT_INTERNAL_FAILURE;
  try {
    result = worker(dialog);
  } catch (...) {
    dialog.Finish(QORCAT_INTERNAL_FAILURE);
    throw;
  }
  return dialog.Finish(result);
}

// The call of an export: its dialog under the installation's settings.
// When a setting does not parse, the worker does not run (nothing is sent
// and no serial number drawn): the operator is told which, and the call
// returns unusableSettings, a result that means nothing was sent.
template <typename Worker>
int DialogCall(std::string_view exportName, dialog::CallPort port,
               int unusableSettings, Worker&& worker) {
  dialog::TransactionDialog dialog(exportName, port,
                                   settings::ReadInstallationSettings());
  if (dialog.RefuseUnusableSettings()) return dialog.Finish(unusableSettings);
  return RunInDialog(dialog, worker);
}

}  // namespace qorcat::frame
