// The completion message a rule download sends when the host has signalled
// the end of the data: the request's header, the last reply code and block
// tag, the date and time, the terminal and the names of the stored files.
#pragma once

#include <cstdint>
#include <span>

#include "platform/local_date_time.h"
#include "rules/download_progress.h"
#include "rules/rule_download_layout.h"

namespace qorcat::rules {

using CompletionBuffer = std::span<std::uint8_t, kCompletionBufferSize>;

// Builds the kCompletionMessageSize-byte message at the start of buffer,
// which must be zero-filled: the bytes it leaves alone stay zero (the
// unused places of the reply code and block tag). request has at least
// kCopiedHeaderOffset + kCopiedHeaderSize bytes.
void BuildCompletionMessage(std::span<const std::uint8_t> request,
                            const DownloadProgress& progress,
                            const platform::LocalDateTime& now,
                            CompletionBuffer buffer);

}  // namespace qorcat::rules
