// The trace around a worker: started before it (when the installation
// traces), handed to it, and finished with its result. Tracing never
// changes the result.
#pragma once

#include <memory>
#include <string_view>

#include "platform/notice.h"
#include "qorcatssl.h"
#include "trace/call_trace.h"

namespace qorcat::frame {

template <typename Worker>
int TracedCall(std::string_view exportName, int port, Worker&& worker) {
  const std::unique_ptr<trace::CallTrace> callTrace =
      trace::CallTrace::Start(exportName, port);
  // The call's notices go into its trace too: the trace says why.
  const platform::NoticeCopy noticeCopy(
      [](std::string_view text, void* context) {
        if (context != nullptr) {
          static_cast<trace::CallTrace*>(context)->NoticeShown(text);
        }
      },
      callTrace.get());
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
