/*
 * Plays the host side of an approval conversation for the simulator. The script sends the ready
 * signal, answers the request, plays any held answer, then confirms the trailer. The request step
 * picks its reply in a fixed order: a frame refusal first, then a console break-off of a reversal,
 * then the configured break-offs, then the usual approval as the console's behaviour reshapes it.
 * Steps of one conversation pass the served serial and any held answer through thread-local state,
 * since each conversation runs on its own thread. Owed reversals are shared across threads under a
 * mutex.
 */
#include "host-sim/approval_conversation.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "framing/bcd.h"
#include "framing/control_bytes.h"
#include "framing/frame_check.h"
#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "host-sim/signature_png.h"
#include "host-sim/standard_conversation.h"
#include "signature/signature_block_reader.h"

namespace qorcat::hostsim {
namespace {

using framing::kSerialOffset;
using framing::kSerialSize;
using framing::kTransactionCodeOffset;
using framing::kTransactionCodeSize;

constexpr std::size_t kReplyBufferSize = 512;
constexpr std::string_view kReversalCode = "R2";
// Sent in place of a reply, two DLE bytes break the conversation off.
const Bytes kBreakOff = {framing::kDle, framing::kDle};

// Returns an empty view when the message is too short for the field, so comparisons against it
// fail instead of reading past the end.
std::string_view TextAt(std::span<const std::uint8_t> message,
                        std::size_t offset, std::size_t size) {
  if (message.size() < offset + size) return {};
  return {reinterpret_cast<const char*>(message.data() + offset), size};
}

bool IsReversal(std::span<const std::uint8_t> request) {
  return TextAt(request, kTransactionCodeOffset, kReversalCode.size()) ==
         kReversalCode;
}

std::string Describe(std::span<const std::uint8_t> request) {
  // Below the data area the header fields cannot all be read, so only the size is reported.
  if (request.size() < framing::kDataAreaOffset) {
    return "request of " + std::to_string(request.size()) + " bytes: too short";
  }
  // The two bytes after the first hold the declared length in BCD; a mismatch with the real size
  // is noted in the line, not refused here.
  const int declared = framing::ReadBcdLength(request.subspan(1).first<2>());
  std::string line = IsReversal(request) ? "reversal" : "request";
  line += " serial " + std::string(TextAt(request, kSerialOffset, kSerialSize));
  line += " code \"" +
          std::string(
              TextAt(request, kTransactionCodeOffset, kTransactionCodeSize)) +
          "\"";
  line += ", " + std::to_string(request.size()) + " bytes";
  if (declared != static_cast<int>(request.size())) {
    line += " (length digits say " + std::to_string(declared) + ")";
  }
  // CheckFrame sets its crc flag when the check fails.
  line += framing::CheckFrame(request).crc ? ", CRC WRONG" : ", CRC right";
  return line;
}

bool FromTerminal(std::span<const std::uint8_t> request,
                  const std::string& terminal) {
  // An empty terminal matches no request.
  if (terminal.empty()) return false;
  const std::string_view id =
      TextAt(request, framing::kTerminalIdOffset, framing::kTerminalIdSize);
  // Trailing spaces of the padded identifier are dropped before comparing, so "TILL0001" followed
  // by spaces matches "TILL0001". An all-space identifier becomes empty, because npos + 1 wraps to
  // 0.
  return id.substr(0, id.find_last_not_of(' ') + 1) == terminal;
}

bool BreaksOff(std::span<const std::uint8_t> request,
               const std::string& terminal) {
  // Only non-reversals from the terminal are broken off, so its reversals still get answered.
  return !IsReversal(request) && FromTerminal(request, terminal);
}

// Requests from the terminal, and the first try of each of its reversals.
class OwedReversals {
 public:
  explicit OwedReversals(std::string terminal)
      : terminal_(std::move(terminal)) {}

  bool BreaksOff(std::span<const std::uint8_t> request) {
    if (!FromTerminal(request, terminal_)) return false;
    // Non-reversals from the terminal are always broken off. A reversal is broken off only when
    // its serial is new, because insert's second is true only then; a retry of the same reversal
    // is answered.
    if (!IsReversal(request)) return true;
    // Conversations run side by side.
    const std::lock_guard lock(mutex_);
    return triedSerials_
        .insert(std::string(TextAt(request, kSerialOffset, kSerialSize)))
        .second;
  }

 private:
  const std::string terminal_;
  std::mutex mutex_;
  // Holds one entry per reversal serial seen for the terminal, for as long as the object lives.
  std::set<std::string> triedSerials_;
};

std::string DescribeTrailer(std::span<const std::uint8_t> trailer,
                            const std::string& directory,
                            const std::string& serial) {
  // A "SIGK" block is opened and kept, a "SIGP" payload is only measured, and any other trailer is
  // counted in bytes.
  if (trailer.empty()) return "no trailer";
  if (trailer.size() >= 4 && TextAt(trailer, 0, 4) == "SIGK") {
    return KeepSignature(trailer, directory, serial);
  }
  if (trailer.size() >= 4 && TextAt(trailer, 0, 4) == "SIGP") {
    return "signature payload of " + std::to_string(trailer.size()) + " bytes";
  }
  return "trailer of " + std::to_string(trailer.size()) + " bytes";
}

}  // namespace

std::string KeepSignature(std::span<const std::uint8_t> trailer,
                          const std::string& directory,
                          const std::string& serial) {
  // The result is a note line in every case, not a status. Without a directory the block is only
  // opened. Directory "sigs" and serial S give "sigs/signature-S.png".
  const auto opened = signature::OpenSignatureBlock(trailer);
  if (!opened) return "signature block does not open";
  if (directory.empty()) return "signature opened";
  const std::string path = directory + "/signature-" + serial + ".png";
  if (!WriteSignaturePng(path, opened->picture)) {
    return "signature opened; cannot write " + path;
  }
  return "signature written to " + path;
}

namespace {

// A reply carrying request's header texts and these data fields.
Bytes ReplyTo(std::span<const std::uint8_t> request,
              std::span<const std::string_view> fields) {
  // The reply is built in a 512-byte buffer and cut to the built length; when BuildMessage returns
  // no length, the reply is empty.
  Bytes reply(kReplyBufferSize);
  // Terminal, serial and transaction code are copied from the request, with ' ' and "00" as the
  // other header fields. A field missing from a short request is empty.
  const framing::MessageHeader header{
      TextAt(request, framing::kTerminalIdOffset, framing::kTerminalIdSize),
      ' ', TextAt(request, kSerialOffset, kSerialSize),
      TextAt(request, kTransactionCodeOffset, kTransactionCodeSize), "00"};
  const auto length = framing::BuildMessage(reply, header, fields);
  reply.resize(length.value_or(0));
  return reply;
}

}  // namespace

Bytes ApprovalReply(std::span<const std::uint8_t> request) {
  const std::string_view serial = TextAt(request, kSerialOffset, kSerialSize);
  // Built by appending: GCC 12 at -O3 reports a false -Wrestrict for a
  // string literal + std::string.
  std::string approvalNumber("A");
  // The approval number is "A", then the request's serial, then "001", so it follows from the
  // serial alone.
  approvalNumber.append(serial).append("001");
  const std::string_view fields[] = {
      "0000", approvalNumber, IsReversal(request) ? "REVERSED" : "APPROVED"};
  return ReplyTo(request, fields);
}

std::string FrameRefusal(std::span<const std::uint8_t> request) {
  const framing::FrameFaults faults = framing::CheckFrame(request);
  // With no faults the result is empty, which callers read as "answer as usual".
  if (!faults.Any()) return {};
  std::string reason;
  // Failed checks are joined after one prefix in a fixed order: a frame with no ETX and a wrong
  // CRC gives "frame refused: no ETX, CRC wrong".
  const auto add = [&reason](bool failed, std::string_view check) {
    if (!failed) return;
    reason += reason.empty() ? "frame refused: " : ", ";
    reason += check;
  };
  add(faults.stx, "no STX");
  add(faults.lengthDigits, "length digits wrong");
  add(faults.etx, "no ETX");
  add(faults.crc, "CRC wrong");
  return reason;
}

Bytes DeclineReply(std::span<const std::uint8_t> request,
                   std::string_view reason) {
  // The reason goes in the third field, after kFrameRefusedCode and an empty second field.
  const std::string_view fields[] = {kFrameRefusedCode, "", reason};
  return ReplyTo(request, fields);
}

Bytes AnswerRequest(std::span<const std::uint8_t> request, bool lenient,
                    const std::function<void(const std::string&)>& note) {
  // lenient skips the frame check, so every request is approved.
  const std::string refusal = lenient ? std::string() : FrameRefusal(request);
  if (refusal.empty()) return ApprovalReply(request);
  if (note) note("declined: " + refusal);
  return DeclineReply(request, refusal);
}

// The serial number of the request the calling thread's conversation
// received, for naming its signature: each conversation is played on a
// thread of its own, side by side with others.
std::string& ServedSerial() {
  // The request step sets it and the trailer step of the same conversation reads it; both run on
  // this thread.
  thread_local std::string serial;
  return serial;
}

Bytes DeclineWithCode(std::span<const std::uint8_t> request,
                      std::string_view replyCode) {
  const std::string_view fields[] = {replyCode, "", "DECLINED"};
  return ReplyTo(request, fields);
}

namespace {

// A reply the host holds back: the request's answer comes after a wait,
// or never. Set by the step that read the request, played by the step
// after it, on the same thread.
struct HeldAnswer {
  bool silent = false;
  int delaySeconds = 0;
  Bytes reply;
};

std::optional<HeldAnswer>& Held() {
  // One per thread, so conversations running side by side never take each other's held answers.
  thread_local std::optional<HeldAnswer> held;
  return held;
}

std::string TerminalOf(std::span<const std::uint8_t> request) {
  const std::string_view id =
      TextAt(request, framing::kTerminalIdOffset, framing::kTerminalIdSize);
  // Trims trailing spaces the same way FromTerminal does before comparing.
  return std::string(id.substr(0, id.find_last_not_of(' ') + 1));
}

// Waits up to seconds while the client stays connected: false when the
// connection ended (or the host stops) first.
bool StayConnected(Channel& channel, int seconds) {
  // The wait runs to a fixed deadline. After each Receive the loop waits again for whatever time
  // is left.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Rounded up, so that the wait is never cut short.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Reaching the deadline while still connected counts as success.
    if (left <= 0) return true;
    if (!channel.Receive(static_cast<int>(left))) return false;
  }
}

// The reply the console's behaviour asks for (empty: the usual one); a
// silent or late answer is held for the next step.
Bytes ApplyBehaviour(const HostBehaviour& behaviour,
                     std::span<const std::uint8_t> request, Bytes usual,
                     const std::function<void(const std::string&)>& note) {
  // kApprove keeps the usual reply. Silent and late actions return an empty reply and leave a
  // HeldAnswer for the next step to play.
  switch (behaviour.action) {
    case HostAction::kApprove:
      break;
    case HostAction::kDecline:
      TellConversationOutcome("declined " + behaviour.replyCode);
      return DeclineWithCode(request, behaviour.replyCode);
    case HostAction::kBreakOff:
    case HostAction::kBreakOffReversalToo:
      note("breaking the conversation off with DLE DLE");
      TellConversationOutcome("broke off");
      return kBreakOff;
    case HostAction::kSilent:
      note("staying silent");
      TellConversationOutcome("stayed silent");
      Held() = HeldAnswer{true, 0, {}};
      return {};
    case HostAction::kAnswerLate:
      note("answering after " + std::to_string(behaviour.delaySeconds) + " s");
      TellConversationOutcome("approved after " +
                              std::to_string(behaviour.delaySeconds) + " s");
      // The usual reply moves into the held answer and is sent after the delay.
      Held() = HeldAnswer{false, behaviour.delaySeconds, std::move(usual)};
      return {};
    case HostAction::kRefuseFrame: {
      const std::string reason = "frame refused: by the console";
      note("declined: " + reason);
      TellConversationOutcome("refused the frame");
      return DeclineReply(request, reason);
    }
  }
  return usual;
}

// Plays a held answer: the late reply, or silence until the client gives
// up.
ChannelOutcome PlayHeldAnswer(Channel& channel) {
  // The held answer is moved out and cleared, so it is played at most once.
  std::optional<HeldAnswer> held = std::move(Held());
  Held().reset();
  // With nothing held, the conversation goes on to the trailer step.
  if (!held) return ChannelOutcome::kContinue;
  // Silence lasts kLongestSilenceSeconds. A client that stays connected throughout ends the
  // conversation as finished; one that leaves makes it broken.
  if (held->silent) {
    return StayConnected(channel, kLongestSilenceSeconds)
               ? ChannelOutcome::kFinished
               : ChannelOutcome::kBroken;
  }
  // A late answer is sent only if the client is still connected after the delay. A disconnect or a
  // failed send breaks the conversation.
  if (!StayConnected(channel, held->delaySeconds) ||
      !channel.Send(held->reply)) {
    return ChannelOutcome::kBroken;
  }
  return ChannelOutcome::kContinue;
}

}  // namespace

Script ApprovalConversation(ApprovalHostOptions options) {
  // The options live in a shared_ptr so that every step's lambda shares one copy beyond this call.
  auto shared = std::make_shared<ApprovalHostOptions>(std::move(options));
  auto owed = std::make_shared<OwedReversals>(shared->oweReversalsTerminal);
  // Wraps the optional callback so that steps can call note without checking it.
  auto note = [shared](const std::string& line) {
    if (shared->note) shared->note(line);
  };
  return {
      Step::Send(ReadySignal()).Named("ready signal"),
      Step::Respond([shared, owed,
                     note](std::span<const std::uint8_t> request) -> Bytes {
        // Clears any answer held from an earlier conversation on this thread before deciding a new
        // one.
        Held().reset();
        // An empty request gets an empty reply.
        if (request.empty()) return {};
        note(Describe(request));
        ServedSerial() = TextAt(request, kSerialOffset, kSerialSize);
        // A frame a host would refuse is declined before anything else.
        const std::string refusal =
            shared->lenient ? std::string() : FrameRefusal(request);
        if (!refusal.empty()) {
          note("declined: " + refusal);
          TellConversationOutcome("refused the frame");
          return DeclineReply(request, refusal);
        }
        const bool reversal = IsReversal(request);
        // The console can break off a reversal of a given terminal, matched by the serial in the
        // reversed-serial field.
        if (shared->behaviour && reversal &&
            shared->behaviour->TakeReversalBreakOff(
                TerminalOf(request),
                TextAt(request, kReversedSerialOffset, kSerialSize))) {
          note("breaking the reversal off with DLE DLE");
          TellConversationOutcome("broke off");
          return kBreakOff;
        }
        // These break-offs are checked only after the frame check, so a malformed frame from that
        // terminal is declined rather than broken off.
        if (BreaksOff(request, shared->breakOffTerminal) ||
            owed->BreaksOff(request)) {
          note("breaking the conversation off with DLE DLE");
          TellConversationOutcome("broke off");
          return kBreakOff;
        }
        // A fixed reply in the options replaces the built approval for every request that gets
        // this far.
        Bytes usual =
            shared->reply.empty() ? ApprovalReply(request) : shared->reply;
        TellConversationOutcome(reversal ? "reversed" : "approved");
        // Behaviour reshapes only non-reversals, and only when a console behaviour is set.
        if (!shared->behaviour || reversal) return usual;
        return ApplyBehaviour(shared->behaviour->TakeForRequest(
                                  TerminalOf(request),
                                  TextAt(request, kSerialOffset, kSerialSize)),
                              request, std::move(usual), note);
      }).Named("request and reply"),
      Step::Custom(PlayHeldAnswer).Named("held reply"),
      Step::Respond([shared,
                     note](std::span<const std::uint8_t> trailer) -> Bytes {
        // ServedSerial still holds the serial the request step stored on this thread, and it names
        // any signature file.
        note(DescribeTrailer(trailer, shared->signatureDirectory,
                             ServedSerial()));
        return ConfirmationFor(trailer);
      }).Named("trailer and confirmation"),
  };
}

}  // namespace qorcat::hostsim
