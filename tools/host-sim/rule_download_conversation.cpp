/*
 * Serves rule downloads: after a request that carries the rule download code, each rule file goes
 * out as one framed data block, repeated as often as its block says, and each must be answered by
 * an acknowledgement of ACK bytes; then ACK bytes mark the end of the data, a completion message
 * is checked for size, frame and CRC, and an optional confirmation is sent.
 * RuleDownloadConversation is a script of its own, while WithRuleDownloads wraps another script's
 * respond step: its reply keeps a rule request in a thread-local slot, and a step inserted right
 * after it serves the request. A RuleDownloadReport, when given, counts blocks and
 * acknowledgements and keeps only the first objection. LoadRuleSet turns a directory's files into
 * blocks and refuses the whole set at the first file that cannot be served.
 */
#include "host-sim/rule_download_conversation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "framing/bcd.h"
#include "framing/crc16.h"
#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "host-sim/rule_encoding.h"
#include "host-sim/standard_conversation.h"

namespace qorcat::hostsim {
namespace {

using framing::kAck;
using framing::kAcknowledgementSize;
using framing::kFs;
using framing::kSecondLengthDifference;
// The request byte that chooses the record form: 'M' there selects names kShortFormNameWidth wide,
// and anything else (or a request too short to have it) selects names one column wider.
constexpr std::size_t kRecordFormOffset = 45;
constexpr char kShortNameFormMarker = 'M';
constexpr std::string_view kRecordPrefix = "00";
// Each record: "00", the padded name, the data length as four decimal digits, then the data.
constexpr std::size_t kLengthDigits = 4;

// The header of every data block.
constexpr framing::MessageHeader kBlockHeader{"RULEHOST", ' ', "0000",
                                              "RULEDATA", "RD"};
// BuildMessage's second length is the total length minus this.
constexpr std::size_t kBlockFields = 4;

// The completion message the client must send.
constexpr std::size_t kCompletionSize = 934;
// The ETX sits at 931 and the two CRC bytes after it end the 934-byte message exactly.
constexpr std::size_t kCompletionEtxOffset = 931;
constexpr std::array<std::uint8_t, 3> kCompletionStart = {framing::kStx, 0x09,
                                                          0x34};
constexpr std::array<std::uint8_t, 2> kCompletionSecondLength = {0x08, 0x91};

// Exactly kAcknowledgementSize bytes, all ACK: an empty, shorter or mixed answer is not an
// acknowledgement.
bool IsAcknowledgement(std::span<const std::uint8_t> bytes) {
  return bytes.size() == kAcknowledgementSize &&
         std::all_of(bytes.begin(), bytes.end(),
                     [](std::uint8_t byte) { return byte == kAck; });
}

// Cuts text to width, then pads it with spaces: "ab" at width 4 gives "ab  ".
std::string Padded(std::string_view text, std::size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

// The length digits stop at 9999, but data longer than that is still appended in full. For name
// "r1" with 10 bytes of data in the short form, the record is "00", then "r1" padded to
// kShortFormNameWidth, then "0010", then the data.
std::string Record(const RuleBlock& block, bool shortNames) {
  char length[kLengthDigits + 1];
  std::snprintf(length, sizeof length, "%04zu",
                std::min<std::size_t>(block.data.size(), 9999));
  return std::string(kRecordPrefix) +
         Padded(block.name, kShortFormNameWidth + (shortNames ? 0 : 1)) +
         length + block.data;
}

// Why a completion message is not what the client must send; empty when
// it is.
std::string CompletionObjection(std::span<const std::uint8_t> completion) {
  // The checks run in order, and only the first failure is named: the size, then the frame bytes,
  // then the CRC.
  if (completion.size() != kCompletionSize) {
    return "completion message of " + std::to_string(completion.size()) +
           " bytes, not 934";
  }
  if (!std::equal(kCompletionStart.begin(), kCompletionStart.end(),
                  completion.begin()) ||
      !std::equal(kCompletionSecondLength.begin(),
                  kCompletionSecondLength.end(),
                  completion.begin() + framing::kSecondLengthOffset) ||
      completion[framing::kDataAreaOffset] != kFs ||
      completion[kCompletionEtxOffset] != framing::kEtx) {
    return "completion message frame is wrong";
  }
  std::array<std::uint8_t, 2> crc{};
  // The CRC covers the first 932 bytes, through the ETX, and is stored in frame order before it is
  // compared with the last two bytes.
  framing::StoreCrc(framing::Crc16(completion.first(kCompletionEtxOffset + 1)),
                    crc);
  if (!std::equal(crc.begin(), crc.end(),
                  completion.begin() + kCompletionEtxOffset + 1)) {
    return "completion message CRC is wrong";
  }
  return {};
}

// Keeps the first objection only, so a later fault never hides the one that stopped the download;
// a null report is ignored.
void Object(RuleDownloadReport* report, std::string objection) {
  if (report != nullptr && report->objection.empty()) {
    report->objection = std::move(objection);
  }
}

// Returns false only when the channel broke, on a failed send or a receive with no result. An
// answer that is not an acknowledgement returns true with goOn cleared, so the caller ends the
// download as finished rather than broken. blocksSent counts a block once it is sent, whether or
// not it is acknowledged.
bool ServeBlock(Channel& channel, const Bytes& bytes, int waitMs,
                RuleDownloadReport* report, bool& goOn) {
  if (!channel.Send(bytes)) return false;
  if (report != nullptr) ++report->blocksSent;
  const auto answer = channel.Receive(waitMs);
  if (!answer) return false;
  if (!IsAcknowledgement(*answer)) {
    Object(report, answer->empty() ? "no acknowledgement of a block"
                                   : "block answered by something else");
    goOn = false;
    return true;
  }
  if (report != nullptr) ++report->acknowledgements;
  return true;
}

}  // namespace

// A request too short to reach the end of the code is never a rule download request.
bool IsRuleDownloadRequest(std::span<const std::uint8_t> request) {
  const std::size_t at = framing::kTransactionCodeOffset;
  return request.size() >= at + kRuleDownloadCode.size() &&
         std::equal(kRuleDownloadCode.begin(), kRuleDownloadCode.end(),
                    request.begin() + static_cast<std::ptrdiff_t>(at));
}

Bytes RuleDataBlock(const RuleBlock& block, bool shortNames) {
  // A block with raw bytes is sent exactly as they are, with no record or frame built around it.
  if (!block.raw.empty()) return block.raw;
  const std::string record = Record(block, shortNames);
  // The total length with the filler empty; a filler of n characters adds
  // n to it.
  const std::size_t bare = framing::kDataAreaOffset + 1 +
                           block.replyCode.size() + block.blockTag.size() +
                           record.size() + (kBlockFields - 1) + 1 +
                           framing::kCrcSize;
  std::size_t filler = 0;
  constexpr std::size_t kReadableSecondLength = 100;
  // The filler lifts the second length to at least 100: a bare total that would give a second
  // length of 60 gets 40 spaces.
  if (bare < kSecondLengthDifference + kReadableSecondLength) {
    filler = kSecondLengthDifference + kReadableSecondLength - bare;
  }
  // A second length that is a whole multiple of 100 gets one more space, so 100 becomes 101 and
  // 300 becomes 301.
  if ((bare + filler - kSecondLengthDifference) % 100 == 0) ++filler;

  const std::string fillerText(filler, ' ');
  const std::string_view fields[kBlockFields] = {block.replyCode, fillerText,
                                                 block.blockTag, record};
  // Sized to the exact total; if BuildMessage fails, the result is empty rather than a partial
  // frame.
  Bytes bytes(bare + filler);
  const auto length = framing::BuildMessage(bytes, kBlockHeader, fields);
  bytes.resize(length.value_or(0));
  return bytes;
}

ChannelOutcome ServeRuleDownload(Channel& channel,
                                 std::span<const std::uint8_t> request,
                                 const RuleDownloadPlan& plan,
                                 RuleDownloadReport* report) {
  // The form is chosen once per request, and the same form is used for every block of it.
  const bool shortNames = request.size() > kRecordFormOffset &&
                          request[kRecordFormOffset] == kShortNameFormMarker;
  if (report != nullptr) report->shortNames = shortNames;
  bool goOn = true;
  for (const RuleBlock& block : plan.blocks) {
    const Bytes bytes = RuleDataBlock(block, shortNames);
    // A block with repeat 0 is not sent at all. goOn stops the repeats, and the check after the
    // loop stops the remaining blocks.
    for (std::size_t i = 0; i < block.repeat && goOn; ++i) {
      if (!ServeBlock(channel, bytes, plan.waitMs, report, goOn)) {
        return ChannelOutcome::kBroken;
      }
    }
    if (!goOn) return ChannelOutcome::kFinished;
  }

  // End of data is the same ACK sequence the client uses to acknowledge a block.
  const Bytes endOfData(kAcknowledgementSize, kAck);
  if (!channel.Send(endOfData)) return ChannelOutcome::kBroken;
  const auto completion = channel.Receive(plan.waitMs);
  if (!completion) return ChannelOutcome::kBroken;
  // The completion is kept in the report even when it is then objected to.
  if (report != nullptr) report->completion = *completion;
  if (std::string objection = CompletionObjection(*completion);
      !objection.empty()) {
    Object(report, std::move(objection));
    // A faulty completion ends the download without a confirmation and with completionSound left
    // false.
    return ChannelOutcome::kFinished;
  }
  if (report != nullptr) report->completionSound = true;
  // With no confirmation in the plan, a sound completion ends the conversation.
  if (plan.confirmation.empty()) return ChannelOutcome::kFinished;
  if (!channel.Send(plan.confirmation)) return ChannelOutcome::kBroken;
  if (report != nullptr) report->confirmed = true;
  return ChannelOutcome::kFinished;
}

Script RuleDownloadConversation(std::shared_ptr<const RuleDownloadPlan> plan,
                                std::shared_ptr<RuleDownloadReport> report) {
  // Read before plan is moved into the lambda below, when plan->recordReceived can no longer be
  // reached.
  const bool record = plan->recordReceived;
  return {Step::Send(ReadySignal()),
          Step::Custom(
              [plan = std::move(plan), report](Channel& channel) {
                // The report is cleared for each conversation, so nothing is left from an earlier
                // one.
                if (report) *report = {};
                const auto request = channel.Receive(plan->waitMs);
                if (!request) return ChannelOutcome::kBroken;
                // An empty request is not a broken channel: it is reported as "no request", and
                // the conversation is finished.
                if (request->empty()) {
                  Object(report.get(), "no request");
                  return ChannelOutcome::kFinished;
                }
                return ServeRuleDownload(channel, *request, *plan,
                                         report.get());
              },
              record)};
}

namespace {

// The names of the blocks the client acknowledged, in the order sent.
std::string TakenNames(const RuleDownloadPlan& plan, std::size_t taken) {
  // Walks the blocks with their repeats in the order they were sent: for blocks a (repeat 2) and b
  // with taken 2, the result is "a, a".
  std::string names;
  for (const RuleBlock& block : plan.blocks) {
    for (std::size_t i = 0; i < block.repeat && taken > 0; ++i, --taken) {
      if (!names.empty()) names += ", ";
      names += block.name;
    }
  }
  return names;
}

// The rule download request of the conversation the calling thread
// serves: conversations run side by side, each on a thread of its own.
std::optional<Bytes>& PendingRuleRequest() {
  thread_local std::optional<Bytes> pending;
  return pending;
}

}  // namespace

Script WithRuleDownloads(Script other,
                         std::shared_ptr<const RuleDownloadPlan> plan) {
  // Only the first respond step is wrapped; a script without one is returned unchanged.
  const auto respond = std::find_if(
      other.begin(), other.end(),
      [](const Step& step) { return step.kind == Step::Kind::kRespond; });
  if (respond == other.end()) return other;
  respond->reply = [inner = std::move(respond->reply)](
                       std::span<const std::uint8_t> request) -> Bytes {
    // Cleared on every request, so a rule request left from an earlier conversation on this thread
    // is never served for a later one.
    PendingRuleRequest() = std::nullopt;
    if (!IsRuleDownloadRequest(request)) {
      // Any other request goes to the wrapped reply, or gets an empty reply when there is none.
      return inner ? inner(request) : Bytes();
    }
    // A rule request gets an empty reply here; the step inserted below does the actual serving.
    PendingRuleRequest() = Bytes(request.begin(), request.end());
    return {};
  };
  other.insert(
      respond + 1,
      Step::Custom([plan = std::move(plan)](Channel& channel) {
        std::optional<Bytes>& pending = PendingRuleRequest();
        // No rule request pending: the script goes on as if this step were not there.
        if (!pending) return ChannelOutcome::kContinue;
        // Moved out and cleared first, so the request is served only once.
        const Bytes request = std::move(*pending);
        pending = std::nullopt;
        RuleDownloadReport report;
        const ChannelOutcome outcome =
            ServeRuleDownload(channel, request, *plan, &report);
        std::string told =
            "rule download: " + std::to_string(report.acknowledgements) +
            " of " + std::to_string(report.blocksSent) + " blocks taken";
        const std::string names = TakenNames(*plan, report.acknowledgements);
        if (!names.empty()) told.append(" (").append(names).append(")");
        if (!report.objection.empty()) told += "; " + report.objection;
        // The summary becomes the conversation's outcome, for example "rule download: 2 of 3
        // blocks taken (a, b); block answered by something else".
        TellConversationOutcome(std::move(told));
        return outcome;
      }).Named("rule download"));
  return other;
}

std::optional<std::vector<RuleBlock>> LoadRuleSet(const std::string& directory,
                                                  bool gzipBase64,
                                                  std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  std::vector<fs::path> files;
  // Iteration stops at the first error, including one from is_regular_file; the error is reported
  // below.
  for (fs::directory_iterator it(directory, failure), end;
       !failure && it != end; it.increment(failure)) {
    const std::string name = it->path().filename().string();
    // Hidden files, and anything that is not a regular file, are skipped.
    if (name.empty() || name.front() == '.') continue;
    if (it->is_regular_file(failure)) files.push_back(it->path());
  }
  if (failure) {
    error = directory + ": " + failure.message();
    return std::nullopt;
  }
  // Paths are sorted, so the blocks go out in file-name order whatever order the directory lists
  // them in.
  std::sort(files.begin(), files.end());

  std::vector<RuleBlock> blocks;
  for (const fs::path& path : files) {
    RuleBlock block;
    block.name = path.filename().string();
    std::ifstream file(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), {}};
    // A stream that stopped for any reason other than end of file means the file could not be
    // read.
    if (!file.good() && !file.eof()) {
      error = path.string() + ": cannot be read";
      return std::nullopt;
    }
    // kShortFormNameWidth is the widest a name can be, since the short form pads names to it.
    if (block.name.size() > kShortFormNameWidth) {
      error = path.string() + ": name longer than 24 characters";
      return std::nullopt;
    }
    if (gzipBase64) {
      block.data = Base64(
          GzipStored({reinterpret_cast<const std::uint8_t*>(content.data()),
                      content.size()}));
    } else if (content.find('\0') != std::string::npos ||
               content.find(static_cast<char>(kFs)) != std::string::npos) {
      error = path.string() + ": holds a zero byte or FS; serve it gzipped";
      return std::nullopt;
    } else {
      block.data = content;
    }
    // The size is checked in the long-name form, whose name column is one wider.
    if (RuleDataBlock(block, false).size() > kRuleBlockLimit) {
      error = path.string() + ": too large for one block of 2048 bytes";
      return std::nullopt;
    }
    // The first bad file refuses the whole set, so either every file becomes a block or the set is
    // not loaded.
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace qorcat::hostsim
