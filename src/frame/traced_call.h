// The trace around a worker: started before it (when the installation
// traces), handed to it, and finished with its result. Tracing never
// changes the result.
#pragma once

#include <memory>
#include <string_view>

#include "qorcatssl.h"
#include "trace/call_trace.h"

namespace qorcat::frame {

template <typename Worker>
int TracedCall(std::string_view exportName, int port, Worker&& worker) {
  const std::unique_ptr<trace::CallTrace> callTrace =
      trace::CallTrace::Start(exportName, port);
  int result = QORCAT_INTERNAL_FAILURE;
  try {
    result = worker(callTrace.get());
  } catch (...) {
    if (callTrace) callTrace->Finish(QORCAT_INTERNAL_FAILURE);
    throw;
  }
  if (callTrace) callTrace->Finish(result);
  return result;
}

}  // namespace qorcat::frame
