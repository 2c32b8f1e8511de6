#include "rules/rule_download.h"

#include <cstring>
#include <span>
#include <string_view>

#include "approval/crc16.h"
#include "approval/message_layout.h"
#include "approval/stamp_request.h"
#include "config/library_config.h"
#include "qorcatssl.h"
#include "rules/rule_download_exchange.h"
#include "signature/signature_codec.h"
#include "transport/transaction_dialog.h"

namespace qorcat::rules {
namespace {

// The caller's directory text, read no further than one character past
// what the toolkit's buffer can hold (enough to see that it is too long).
std::string_view DirectoryOf(const RuleDownloadCall& call) {
  return {call.directory, ::strnlen(call.directory, kPathBufferSize)};
}

// Writes the CRC of all bytes but the last two into the last two, with the
// rule download's own codec instance.
void StampRuleDownloadCrc(std::span<std::uint8_t> request) {
  const std::size_t covered = request.size() - approval::kCrcSize;
  approval::StoreCrc(
      signature::RuleDownloadCodec().Crc16(request.first(covered)),
      request.subspan(covered).first<approval::kCrcSize>());
}

}  // namespace

bool IsUsableCall(const RuleDownloadCall& call) {
  return approval::IsUsableRequest(call.request, call.requestLength) &&
         call.directory != nullptr && IsUsableDirectory(DirectoryOf(call)) &&
         call.completionCopy != nullptr;
}

int RuleDownloadVia(const char* hostAddress, int port,
                    const RuleDownloadCall& call,
                    const transport::ExchangeSettings& settings,
                    RecordWriter writer) {
  if (!IsUsableCall(call)) return QORCAT_BAD_REQUEST;
  const transport::TransactionDialog dialog(settings);
  const std::span<std::uint8_t> request(
      call.request, static_cast<std::size_t>(call.requestLength));
  StampRuleDownloadCrc(request);
  return RuleDownloadExchange(
      hostAddress, port, request, DirectoryOf(call),
      CompletionCopy(call.completionCopy, kCompletionMessageSize),
      dialog.settings(), writer);
}

int RuleDownload(const RuleDownloadCall& call) {
  return RuleDownloadVia(config::kHostAddress, config::kApprovalPort, call,
                         transport::DefaultExchangeSettings());
}

}  // namespace qorcat::rules
