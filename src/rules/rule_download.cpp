#include "rules/rule_download.h"

#include <span>
#include <string_view>

#include "framing/message_stamp.h"
#include "framing/text_up_to_zero.h"
#include "qorcatssl.h"
#include "rules/rule_download_exchange.h"

namespace qorcat::rules {
namespace {

// The caller's directory text, read no further than one character past
// what the toolkit's buffer can hold (enough to see that it is too long).
std::string_view DirectoryOf(const RuleDownloadCall& call) {
  return framing::TextUpToZero(call.directory, kPathBufferSize);
}

}  // namespace

bool IsUsableCall(const RuleDownloadCall& call) {
  return framing::IsUsableRequest(call.request, call.requestLength) &&
         call.directory != nullptr && IsUsableDirectory(DirectoryOf(call)) &&
         call.completionCopy != nullptr;
}

int RuleDownload(dialog::TransactionDialog& dialog,
                 const RuleDownloadCall& call, RecordWriter writer) {
  if (!IsUsableCall(call)) return QORCAT_BAD_REQUEST;
  const std::span<std::uint8_t> request(
      call.request, static_cast<std::size_t>(call.requestLength));
  framing::StampCrc(request);
  return RuleDownloadExchange(
      dialog, request, DirectoryOf(call),
      CompletionCopy(call.completionCopy, kCompletionMessageSize), writer);
}

}  // namespace qorcat::rules
