#include "rules/rule_download_exchange.h"

#include <algorithm>
#include <array>
#include <string>

#include "dialog/transaction_dialog.h"
#include "framing/control_bytes.h"
#include "framing/message_end.h"
#include "framing/message_layout.h"
#include "platform/local_date_time.h"
#include "qorcatssl.h"
#include "rules/rule_block_processor.h"
#include "trace/call_trace.h"
#include "transport/final_confirmation.h"
#include "transport/host_connection.h"

namespace qorcat::rules {
namespace {

static_assert(kCompletionEtxOffset + 1 + framing::kCrcSize ==
              kCompletionMessageSize);
static_assert(kCompletionMessageSize == QORCAT_COMPLETION_SIZE);

// One conversation after the request went out: reads the blocks and hands
// them to the processor, acknowledges them, then completes.
class BlockReceiver {
 public:
  BlockReceiver(transport::HostConnection& connection,
                std::span<const std::uint8_t> request,
                std::string_view directory, RecordWriter writer,
                trace::CallTrace& callTrace)
      : connection_(connection),
        processor_(request, directory, writer),
        callTrace_(callTrace) {}

  // Handles blocks until the end-of-data signal: QORCAT_OK then, or
  // QORCAT_INCOMPLETE when the conversation broke off.
  int ReceiveBlocks() {
    // Every block, and every acknowledgement, has the long wait.
    const int wait = connection_.timing().longTimeoutMs;
    for (;;) {
      block_.fill(0);
      const int received =
          connection_.ReadMessage(block_, wait, framing::HoldsWholeBlock);
      if (received <= 0) return QORCAT_INCOMPLETE;
      if (blocks_++ == 0) connection_.ReachResponse(received);
      const BlockOutcome outcome = processor_.Process(
          std::span(block_).first(static_cast<std::size_t>(received)));
      TraceBlock(outcome);
      switch (outcome) {
        case BlockOutcome::kEndOfData:
          return QORCAT_OK;
        case BlockOutcome::kNotStored:
          return QORCAT_INCOMPLETE;
        case BlockOutcome::kHandled:
          break;
      }
      if (connection_.Write(framing::kAcknowledgement, wait) <= 0) {
        return QORCAT_INCOMPLETE;
      }
    }
  }

  // Sends the completion message, copies it to the caller and reads the
  // final confirmation.
  int Complete(CompletionCopy completionCopy) {
    std::array<std::uint8_t, kCompletionBufferSize> completion{};
    processor_.BuildCompletion(platform::Now(), completion);
    const auto message = std::span(completion).first<kCompletionMessageSize>();
    // Whether it went out shows in the confirmation.
    if (connection_.Write(message, connection_.timing().longTimeoutMs) > 0) {
      connection_.Reach(transport::ExchangeStep::kTrailerSent);
    }
    std::copy(message.begin(), message.end(), completionCopy.begin());
    callTrace_.Message("completion message", message);

    const int confirmed = transport::ReadConfirmation(connection_);
    if (confirmed == QORCAT_OK) {
      connection_.Reach(transport::ExchangeStep::kConfirmation);
      connection_.Complete();
    }
    return confirmed;
  }

 private:
  // One line for the block: never the record's data, only its file name
  // and size. Without memory for the line the trace goes without it; the
  // download is not disturbed.
  void TraceBlock(BlockOutcome outcome) noexcept {
    if (!callTrace_.On()) return;
    try {
      NoteBlock(outcome);
    } catch (...) {
      callTrace_.Note("block: not described (out of memory)");
    }
  }

  void NoteBlock(BlockOutcome outcome) {
    if (outcome == BlockOutcome::kEndOfData) {
      callTrace_.Note("block " + std::to_string(blocks_) +
                      ": end of data (ACK x5)");
      return;
    }
    const BlockSummary& block = processor_.LastBlock();
    std::string line = "block " + std::to_string(blocks_) + ": reply code \"" +
                       std::string(block.replyCode) + "\"";
    if (block.carriedRecord) {
      line += ", file \"" + std::string(block.fileName) + "\", " +
              std::to_string(block.dataSize) + " bytes, " +
              (outcome == BlockOutcome::kHandled ? "stored" : "NOT stored");
    }
    callTrace_.Note(line);
  }

  transport::HostConnection& connection_;
  RuleBlockProcessor processor_;
  trace::CallTrace& callTrace_;
  std::size_t blocks_ = 0;
  std::array<std::uint8_t, kBlockSize> block_{};
};

// The download's conversation with one host.
int DownloadFrom(const char* host, int port, dialog::TransactionDialog& dialog,
                 std::span<const std::uint8_t> request,
                 std::string_view directory, CompletionCopy completionCopy,
                 RecordWriter writer, transport::ExchangeSteps* steps) {
  transport::HostConnection connection;
  connection.Observe(steps);
  bool requestWentShort = false;
  try {
    if (const int ready =
            connection.OpenWhenReady(host, port, dialog.Exchange());
        ready != QORCAT_OK) {
      return ready;
    }
    requestWentShort = !connection.SendRequest(request);
    BlockReceiver receiver(connection, request, directory, writer,
                           dialog.Trace());
    const int received = receiver.ReceiveBlocks();
    if (received != QORCAT_OK) return received;
    return receiver.Complete(completionCopy);
  } catch (...) {
    // The conversation ends here; the connection is torn down on the way
    // out like on every other path.
    return requestWentShort ? QORCAT_INCOMPLETE : kDownloadBrokenOff;
  }
}

}  // namespace

bool IsUsableDirectory(std::string_view directory) {
  return !directory.empty() && directory.size() + 1 <= kMaxPathText;
}

int RuleDownloadExchange(dialog::TransactionDialog& dialog,
                         std::span<const std::uint8_t> request,
                         std::string_view directory,
                         CompletionCopy completionCopy, RecordWriter writer) {
  if (request.size() < static_cast<std::size_t>(framing::kMinRequestLength) ||
      !IsUsableDirectory(directory) || writer == nullptr) {
    return QORCAT_BAD_REQUEST;
  }
  trace::CallTrace& callTrace = dialog.Trace();
  callTrace.Message("request", request);
  const int port = dialog.PortOf(dialog::CallPort::kApproval);
  return dialog.TryHosts(
      port, "rule download", trace::ConversationKind::kRuleDownload,
      [&](const char* host, transport::ExchangeSteps* steps) {
        return DownloadFrom(host, port, dialog, request, directory,
                            completionCopy, writer, steps);
      });
}

}  // namespace qorcat::rules
