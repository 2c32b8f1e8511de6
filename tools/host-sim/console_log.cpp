/*
 * Builds the web console's entries from finished conversations and keeps the newest
 * kConsoleKeptConversations of them under one mutex. MakeConsoleEntry works out a conversation's
 * kind and reads terminal, code and serial from fixed offsets of the received bytes. It annotates
 * both sides, masks card bytes in the hex and turns a SIG trailer's picture into a PNG.
 * ConsoleLog::Add links each reversal to the newest kept approval with the same terminal and
 * serial. Each change bumps version_ and wakes WaitForChange, which the console's thread uses to
 * notice new entries or a Touch.
 */
#include "host-sim/console_log.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "framing/bcd.h"
#include "framing/card_masking.h"
#include "framing/message_annotation.h"
#include "framing/message_layout.h"
#include "host-sim/approval_conversation.h"
#include "host-sim/rule_download_conversation.h"
#include "host-sim/setup_conversation.h"
#include "host-sim/signature_png.h"
#include "signature/signature_block_reader.h"

namespace qorcat::hostsim {
namespace {

// Compared with the transaction code's first two characters to tell a reversal from an approval.
constexpr std::string_view kReversalCode = "R2";
// A trailer that does not start with these three bytes is not read as a signature.
constexpr std::string_view kSignatureTag = "SIG";
// "SIG", the type, four length digits.
constexpr std::size_t kSignatureHeadSize = 8;

// Returns empty when the bytes end before offset + size. Any byte outside ' '..'~' becomes '?', so
// a field with control bytes still shows with its width kept.
std::string TextAt(const Bytes& bytes, std::size_t offset, std::size_t size) {
  if (bytes.size() < offset + size) return {};
  std::string text(reinterpret_cast<const char*>(bytes.data() + offset), size);
  for (char& c : text) {
    if (c < ' ' || c > '~') c = '?';
  }
  return text;
}

// An all-space text gives find_last_not_of == npos; npos + 1 wraps to 0, so the whole text is
// erased and "" is returned.
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Everything after the request: its length from the length digits.
std::span<const std::uint8_t> Trailer(const Bytes& received) {
  // Shorter than the data area means there are no length digits to trust.
  if (received.size() < framing::kDataAreaOffset) return {};
  // The two bytes after STX hold the request's length as BCD, and the request takes bytes 0 to
  // length - 1.
  const int length = framing::ReadBcdLength(
      std::span<const std::uint8_t>(received).subspan(1).first<2>());
  // A length of zero or one reaching past the received bytes leaves no trailer. For example, 120
  // bytes received with length 100 give a 20-byte trailer starting at byte 100.
  if (length <= 0 || static_cast<std::size_t>(length) >= received.size()) {
    return {};
  }
  return std::span<const std::uint8_t>(received).subspan(
      static_cast<std::size_t>(length));
}

// Fills the signature fields only when the trailer starts "SIG" and has at least the head's 8
// bytes.
void ReadSignature(const Bytes& received, ConsoleEntry& entry) {
  const auto trailer = Trailer(received);
  if (trailer.size() < kSignatureHeadSize ||
      std::string_view(reinterpret_cast<const char*>(trailer.data()),
                       kSignatureTag.size()) != kSignatureTag) {
    return;
  }
  // Type and length are set before the block is opened, so a block that fails to open still shows
  // its type and size with no picture.
  entry.signatureType = static_cast<char>(trailer[3]);
  entry.signatureLength = trailer.size();
  const auto opened = signature::OpenSignatureBlock(trailer);
  if (!opened) return;
  // signaturePng stays empty when the picture cannot be encoded.
  if (auto png = EncodeSignaturePng(opened->picture)) {
    entry.signaturePng = std::move(*png);
  }
}

// Hex digits, two a byte, with "**" for a byte of card data.
std::string MaskedHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // One flag per byte; bytes past the end of the flags are shown as hex.
  const std::vector<bool> hidden = framing::CardDataPositions(std::string_view(
      reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i < hidden.size() && hidden[i]) {
      hex += "**";
      continue;
    }
    // High nibble first: byte 0x1F gives "1F".
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

}  // namespace

// Setup and rule-download requests are recognised first, before any STX check. Only then does a
// frame starting with STX and at least the data area's length count as an approval or reversal.
std::string ConversationKind(const Bytes& received) {
  if (received.empty()) return "other";
  if (IsSetupRequest(received)) return "setup";
  if (IsRuleDownloadRequest(received)) return "rule download";
  if (received.size() < framing::kDataAreaOffset ||
      received[0] != framing::kStx) {
    return "other";
  }
  return TextAt(received, framing::kTransactionCodeOffset,
                kReversalCode.size()) == kReversalCode
             ? "reversal"
             : "approval";
}

ConsoleEntry MakeConsoleEntry(long number, int port,
                              const Conversation& conversation) {
  ConsoleEntry entry;
  entry.number = number;
  entry.started = conversation.started;
  entry.port = port;
  const Bytes& received = conversation.received;
  entry.kind = ConversationKind(received);
  // Rule-download entries get terminal, code and serial too. Setup and other entries keep them
  // empty.
  if (entry.kind != "other" && entry.kind != "setup") {
    entry.terminal = Trimmed(
        TextAt(received, framing::kTerminalIdOffset, framing::kTerminalIdSize));
    entry.code = Trimmed(TextAt(received, framing::kTransactionCodeOffset,
                                framing::kTransactionCodeSize));
    entry.serial =
        TextAt(received, framing::kSerialOffset, framing::kSerialSize);
  }
  if (entry.kind == "reversal") {
    // The serial at kReversedSerialOffset is the one Add matches against an approval's serial.
    entry.reversedSerial =
        TextAt(received, kReversedSerialOffset, framing::kSerialSize);
  }
  entry.outcome = conversation.outcome;
  // A script that never called TellConversationOutcome gets an outcome here. The handshake is
  // checked first, so a failed handshake with nothing received reads "handshake failed".
  if (entry.outcome.empty()) {
    entry.outcome = !conversation.handshakeCompleted ? "handshake failed"
                    : received.empty()               ? "received nothing"
                                                     : "answered";
  }
  entry.stepTimes = conversation.stepTimes;
  entry.notes = conversation.notes;
  entry.receivedLines = framing::AnnotateStream(received);
  Bytes sent;
  // Each sent message is annotated on its own so annotation starts afresh at every message. The
  // hex is taken over all of them joined.
  for (const Bytes& message : conversation.sent) {
    for (std::string& line : framing::AnnotateStream(message)) {
      entry.sentLines.push_back(std::move(line));
    }
    sent.insert(sent.end(), message.begin(), message.end());
  }
  ReadSignature(received, entry);
  entry.receivedHex = MaskedHex(received);
  entry.sentHex = MaskedHex(sent);
  return entry;
}

std::string ReversalSummary(const ConsoleEntry& approval) {
  // With no reversal linked, "none" is given only for the two outcomes that leave an approval
  // incomplete; a finished one gives "".
  if (approval.reversals.empty()) {
    // Only a conversation left incomplete may be reversed.
    const bool incomplete =
        approval.outcome == "broke off" || approval.outcome == "stayed silent";
    return incomplete ? "none" : "";
  }
  // A first try that reversed is "delivered". Otherwise any later try that reversed makes it
  // "owed, delivered later".
  if (approval.reversals.front().delivered) return "delivered";
  const bool later =
      std::any_of(approval.reversals.begin(), approval.reversals.end(),
                  [](const ReversalTry& t) { return t.delivered; });
  return later ? "owed, delivered later" : "owed";
}

void ConsoleLog::Add(int port, const Conversation& conversation) {
  {
    std::lock_guard lock(mutex_);
    // count_ numbers every conversation, including ones that will later drop off the front of
    // entries_.
    ConsoleEntry entry = MakeConsoleEntry(++count_, port, conversation);
    if (entry.kind == "reversal") {
      // Searched newest first, so with two approvals of the same terminal and serial the later one
      // gets the reversal. An approval already forgotten gets no link.
      const auto approval = std::find_if(
          entries_.rbegin(), entries_.rend(), [&](const ConsoleEntry& e) {
            return e.kind == "approval" && e.terminal == entry.terminal &&
                   e.serial == entry.reversedSerial;
          });
      if (approval != entries_.rend()) {
        // The try counts as delivered only when the reversal conversation's outcome is "reversed".
        approval->reversals.push_back(
            {entry.number, entry.outcome == "reversed"});
      }
    }
    ++portCounts_[port];
    entries_.push_back(std::move(entry));
    // entries_ never holds more than kConsoleKeptConversations; portCounts_ keeps counting past
    // that.
    if (entries_.size() > kConsoleKeptConversations) entries_.pop_front();
    ++version_;
  }
  // Notified after the lock is released, so woken waiters can take the lock at once.
  changed_.notify_all();
}

std::vector<ConsoleEntry> ConsoleLog::Entries() const {
  std::lock_guard lock(mutex_);
  // Copied in reverse so the caller gets newest first, while entries_ stays oldest first.
  return {entries_.rbegin(), entries_.rend()};
}

void ConsoleLog::Visit(
    const std::function<void(const ConsoleEntry&)>& visit) const {
  std::lock_guard lock(mutex_);
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    visit(*entry);
  }
}

std::optional<ConsoleEntry> ConsoleLog::Find(long number) const {
  std::lock_guard lock(mutex_);
  // A linear scan; a number whose entry was dropped gives nullopt.
  for (const ConsoleEntry& entry : entries_) {
    if (entry.number == number) return entry;
  }
  return std::nullopt;
}

std::map<int, long> ConsoleLog::PortCounts() const {
  std::lock_guard lock(mutex_);
  return portCounts_;
}

std::uint64_t ConsoleLog::Version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void ConsoleLog::Touch() {
  {
    std::lock_guard lock(mutex_);
    ++version_;
  }
  changed_.notify_all();
}

std::uint64_t ConsoleLog::WaitForChange(std::uint64_t seen,
                                        std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Returns at once when the version already differs from seen. After Release every call returns
  // without waiting.
  changed_.wait_for(lock, limit, [&] { return released_ || version_ != seen; });
  return version_;
}

void ConsoleLog::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

}  // namespace qorcat::hostsim
