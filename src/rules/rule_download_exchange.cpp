#include "rules/rule_download_exchange.h"

#include <algorithm>
#include <array>

#include "framing/message_layout.h"
#include "platform/local_date_time.h"
#include "qorcatssl.h"
#include "rules/rule_block_processor.h"
#include "transport/control_bytes.h"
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
                std::string_view directory, RecordWriter writer)
      : connection_(connection), processor_(request, directory, writer) {}

  // Handles blocks until the end-of-data signal: QORCAT_OK then, or
  // QORCAT_INCOMPLETE when the conversation broke off.
  int ReceiveBlocks() {
    // Every wait for a block has the long time-out. Nothing in the loop
    // changes it, so it is set once rather than before each block (two
    // system calls a block saved, the waits the same).
    connection_.SetTimeouts(connection_.timing().longTimeoutMs);
    for (;;) {
      block_.fill(0);
      const int received = connection_.Read(block_);
      if (received <= 0) return QORCAT_INCOMPLETE;
      switch (processor_.Process(
          std::span(block_).first(static_cast<std::size_t>(received)))) {
        case BlockOutcome::kEndOfData:
          return QORCAT_OK;
        case BlockOutcome::kNotStored:
          return QORCAT_INCOMPLETE;
        case BlockOutcome::kHandled:
          break;
      }
      if (connection_.Write(transport::kAcknowledgement) <= 0) {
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
    connection_.Write(message);
    std::copy(message.begin(), message.end(), completionCopy.begin());

    return transport::ReadConfirmation(connection_);
  }

 private:
  transport::HostConnection& connection_;
  RuleBlockProcessor processor_;
  std::array<std::uint8_t, kBlockSize> block_{};
};

}  // namespace

bool IsUsableDirectory(std::string_view directory) {
  return !directory.empty() && directory.size() + 1 <= kMaxPathText;
}

int RuleDownloadExchange(const char* hostAddress, int port,
                         std::span<const std::uint8_t> request,
                         std::string_view directory,
                         CompletionCopy completionCopy,
                         const transport::ExchangeSettings& settings,
                         RecordWriter writer) {
  if (request.size() < static_cast<std::size_t>(framing::kMinRequestLength) ||
      !IsUsableDirectory(directory) || writer == nullptr) {
    return QORCAT_BAD_REQUEST;
  }
  transport::HostConnection connection;
  bool requestWentShort = false;
  try {
    if (const int ready = connection.OpenWhenReady(hostAddress, port, settings);
        ready != QORCAT_OK) {
      return ready;
    }
    requestWentShort = !connection.SendRequest(request);
    BlockReceiver receiver(connection, request, directory, writer);
    const int received = receiver.ReceiveBlocks();
    if (received != QORCAT_OK) return received;
    return receiver.Complete(completionCopy);
  } catch (...) {
    // The conversation ends here; the connection is torn down on the way
    // out like on every other path.
    return requestWentShort ? QORCAT_INCOMPLETE : kDownloadBrokenOff;
  }
}

}  // namespace qorcat::rules
