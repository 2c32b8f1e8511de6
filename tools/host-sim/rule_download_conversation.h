// The host's side of a rule download: after the request, one data block per
// rule record (or a failed block where the plan says so), each answered by
// the client's ACK x5; then the end-of-data signal (ACK x5 from the host),
// a check of the client's completion message, and the final confirmation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing/control_bytes.h"
#include "host-sim/host_simulator.h"

namespace qorcat::hostsim {

// Requests whose transaction code (offsets 32-39) starts with this are
// rule downloads to the simulator; any other request is an approval.
inline constexpr std::string_view kRuleDownloadCode = "RULE";

// The client reads each block into a buffer of this size.
inline constexpr std::size_t kRuleBlockLimit = 2048;
// File names are padded to this width in the "M" form, one more otherwise.
inline constexpr std::size_t kShortFormNameWidth = 24;

// One block the host sends.
struct RuleBlock {
  // "0000" carries the record; anything else makes it a failed block.
  std::string replyCode = "0000";
  std::string blockTag = "RULESET00000001";
  // Padded with spaces to the request's name width (cut when longer).
  std::string name;
  // Sent as it is, after its length as four digits.
  std::string data;
  // When not empty, sent instead of a block built from the fields above.
  Bytes raw;
  // Sent this many times in a row, built once.
  std::size_t repeat = 1;
};

struct RuleDownloadPlan {
  std::vector<RuleBlock> blocks;
  // Sent after a completion message with a sound frame and CRC; empty:
  // nothing is sent.
  Bytes confirmation = {0x00, framing::kEsc, 0x00, 0x00, 0x00};
  // Longest wait for each thing the client sends.
  int waitMs = kDefaultReceiveWaitMs;
  // False for downloads too long to record byte by byte.
  bool recordReceived = true;
};

// What the host made of a rule download; read it after the conversation
// has been recorded (HostSimulator::WaitForConversations).
struct RuleDownloadReport {
  bool shortNames = false;  // the request asked for the "M" form
  std::size_t blocksSent = 0;
  std::size_t acknowledgements = 0;  // well-formed ACK x5 received
  Bytes completion;                  // as received
  bool completionSound = false;      // size, frame bytes and CRC right
  bool confirmed = false;            // the confirmation was sent
  std::string objection;             // the first thing that was wrong
};

// True for a request the simulator serves as a rule download.
bool IsRuleDownloadRequest(std::span<const std::uint8_t> request);

// The block as the host sends it for a request of the given form: a host
// message whose data fields are the reply code, a filler, the block tag
// and the record. The filler keeps the header's second length at 100 or
// more and off multiples of 100, so that no zero byte ends the block's
// text before its fields.
Bytes RuleDataBlock(const RuleBlock& block, bool shortNames);

// Plays the rule download after `request` has been received: kFinished
// when it went its way (the report tells how), kBroken when the connection
// broke.
ChannelOutcome ServeRuleDownload(Channel& channel,
                                 std::span<const std::uint8_t> request,
                                 const RuleDownloadPlan& plan,
                                 RuleDownloadReport* report);

// Ready signal, then the rule download (the report, when given, describes
// the latest conversation).
Script RuleDownloadConversation(
    std::shared_ptr<const RuleDownloadPlan> plan,
    std::shared_ptr<RuleDownloadReport> report = nullptr);

// `other` with rule download requests served from plan: its first respond
// step (the one that answers the request) sends nothing to a rule download
// request, and a step after it serves the download and ends the
// conversation; any other request goes through `other` as before.
Script WithRuleDownloads(Script other,
                         std::shared_ptr<const RuleDownloadPlan> plan);

// One block per regular file of directory (in name order, hidden files
// left out), named after the file. With gzipBase64 every file is sent as
// base64 of its gzip; otherwise files go as they are, and a file holding a
// zero byte or FS (which would end the block's text or record) is an error.
// Nothing when a file cannot be served; `error` then says which and why.
std::optional<std::vector<RuleBlock>> LoadRuleSet(const std::string& directory,
                                                  bool gzipBase64,
                                                  std::string& error);

}  // namespace qorcat::hostsim
