/*
 * Collects what one exported call did, as notes, messages and host conversations, and writes it as
 * one text record when the call finishes. Every collecting method goes through Keep, so a trace
 * that is off, or one that ran out of memory once, stops collecting, and Finish writes nothing.
 * items_ keeps the order in which entries arrived. Render replays that order and then masks the
 * registered texts and identifiers across the whole text, so they are caught in every line built
 * from them.
 */
#include "trace/call_trace.h"

#include <array>
#include <cstdio>

#include "framing/card_masking.h"
#include "framing/result_text.h"
#include "platform/local_date.h"
#include "trace/trace_file.h"
#include "trace/trace_notice.h"

namespace qorcat::trace {
namespace {

using transport::ExchangeStep;
using transport::ExchangeSteps;
using transport::kExchangeStepCount;

// This is how many characters stay visible at the end of a hidden text: a 16-character number
// shows only its last 4.
constexpr std::size_t kShownAccountDigits = 4;
// Shorter texts are not masked everywhere: they would hide unrelated
// numbers (lengths, serials) without protecting anything.
constexpr std::size_t kShortestHiddenText = 8;
constexpr std::size_t kShortestHiddenIdentifier = 4;

// What each step is called once reached, and where a conversation stands
// while it waits for it.
struct StepNames {
  std::array<const char*, kExchangeStepCount> reached;
  std::array<const char*, kExchangeStepCount> waiting;
};

// Both tables are indexed by step number. AppendConversation prints reached[step] for each step
// reached and waiting[step] for the first one missing.
constexpr StepNames kExchangeSteps{
    {"connected", "handshake done", "ready signal", "request sent",
     "response received", "trailer sent", "confirmation"},
    {"connecting", "TLS handshake", "waiting for the ready signal",
     "sending the request", "waiting for the response", "sending the trailer",
     "waiting for the final confirmation"}};

constexpr StepNames kRuleDownloadSteps{
    {"connected", "handshake done", "ready signal", "request sent",
     "first block received", "completion sent", "confirmation"},
    {"connecting", "TLS handshake", "waiting for the ready signal",
     "sending the request", "waiting for the first block", "receiving blocks",
     "waiting for the final confirmation"}};

// The longest line a record's own formats make (two TLS names included);
// longer ones are cut.
constexpr std::size_t kFormattedLineSize = 192;

std::string Formatted(const char* format, auto... values) {
  std::array<char, kFormattedLineSize> text{};
  std::snprintf(text.data(), text.size(), format, values...);
  // snprintf truncates to the buffer, so a longer line is cut to 191 characters plus the
  // terminator.
  return text.data();
}

long MillisecondsBetween(ExchangeSteps::Clock::time_point from,
                         ExchangeSteps::Clock::time_point to) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

void AppendLine(std::string& record, std::string_view line) {
  record.append(line);
  record.push_back('\n');
}

void AppendIndented(std::string& record,
                    const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    record.append("  ");
    AppendLine(record, line);
  }
}

// How the host of a completed handshake was trusted: checked against the
// CA file, its key matched a pin, both, or neither.
std::string HostTrustText(const ExchangeSteps& steps) {
  if (!steps.certificateVerified && !steps.pinMatched) {
    return "certificate not verified";
  }
  std::string text;
  if (steps.certificateVerified) text += "verified against the CA file";
  if (steps.certificateVerified && steps.pinMatched) text += ", ";
  if (steps.pinMatched) text += "pin matched";
  return text;
}

// Every occurrence of text in record, its first `masked` characters
// replaced by '*'.
void MaskEverywhere(std::string& record, std::string_view text,
                    std::size_t masked) {
  for (std::size_t at = record.find(text); at != std::string::npos;
       at = record.find(text, at + text.size())) {
    // The replacement keeps the record's length, so the search resumes right after this
    // occurrence, whose start is now asterisks.
    record.replace(at, masked, masked, '*');
  }
}

}  // namespace

template <typename Work>
void CallTrace::Keep(Work&& work) noexcept {
  // Once dropped, no further work runs, so a record missing part of the call is never built.
  if (dropped_) return;
  try {
    work();
  } catch (...) {
    // Without memory the record would be incomplete: none is written.
    dropped_ = true;
  }
}

CallTrace::CallTrace(TraceSettings settings, std::string_view exportName,
                     int port)
    : settings_(std::move(settings)),
      port_(port),
      startTime_(platform::Now()),
      start_(ExchangeSteps::Clock::now()),
      dropped_(!settings_.On()) {
  // A trace that is off keeps nothing, not even the export's name.
  Keep([&] { exportName_ = exportName; });
}

transport::ExchangeSteps* CallTrace::Conversation(
    std::string_view label, ConversationKind kind) noexcept {
  ExchangeSteps* steps = nullptr;
  Keep([&] {
    conversations_.push_back({std::string(label), kind, {}, {}});
    items_.push_back({Item::Type::kConversation, conversations_.size() - 1});
    steps = &conversations_.back().steps;
  });
  // The caller gets null when this or an earlier entry failed, and then has no step record to
  // fill.
  return dropped_ ? nullptr : steps;
}

void CallTrace::ConversationHost(std::string_view line) noexcept {
  Keep([&] {
    if (!conversations_.empty()) {
      // The host line goes to the latest conversation; with none begun yet, it is not kept.
      conversations_.back().host = framing::ShownText(line);
    }
  });
}

void CallTrace::Message(std::string_view label,
                        std::span<const std::uint8_t> bytes, MessageForm form,
                        std::span<const framing::HiddenRange> hidden) noexcept {
  Keep([&] {
    // The bytes and hidden ranges are copied into vectors so the message can still be annotated at
    // Render time.
    messages_.push_back({std::string(label),
                         {bytes.begin(), bytes.end()},
                         form,
                         {hidden.begin(), hidden.end()}});
    items_.push_back({Item::Type::kMessage, messages_.size() - 1});
  });
}

std::size_t CallTrace::LastResponseBytes() const noexcept {
  // Returns 0 when nothing was kept or no conversation began.
  if (dropped_ || conversations_.empty()) return 0;
  return conversations_.back().steps.responseBytes;
}

void CallTrace::Note(std::string_view line) noexcept {
  Keep([&] {
    notes_.push_back(framing::ShownText(line));
    items_.push_back({Item::Type::kNote, notes_.size() - 1});
  });
}

void CallTrace::NoticeShown(std::string_view utf8Text) noexcept {
  Keep([&] {
    std::string line = "notice: ";
    for (const char c : framing::MaskCardData(utf8Text)) {
      const auto byte = static_cast<unsigned char>(c);
      // Control characters and DEL are escaped, so a line feed shows as \x0A and cannot split the
      // record's lines.
      if (byte < 0x20 || byte == 0x7F) {
        line += Formatted("\\x%02X", static_cast<unsigned>(byte));
      } else {
        line.push_back(c);
      }
    }
    notes_.push_back(std::move(line));
    items_.push_back({Item::Type::kNote, notes_.size() - 1});
  });
}

void CallTrace::HideText(std::string_view text) noexcept {
  // Texts under 8 characters are ignored, which also keeps text.size() - 4 in Render from going
  // below zero.
  if (text.size() < kShortestHiddenText) return;
  Keep([&] { hiddenTexts_.emplace_back(text); });
}

void CallTrace::HideIdentifier(std::string_view text) noexcept {
  if (text.size() < kShortestHiddenIdentifier) return;
  Keep([&] { hiddenIdentifiers_.emplace_back(text); });
}

// One line a step reached, in milliseconds from the call's start, then
// where the conversation stopped.
void CallTrace::AppendConversation(
    std::string& record, const TracedConversation& conversation) const {
  const StepNames& names = conversation.kind == ConversationKind::kRuleDownload
                               ? kRuleDownloadSteps
                               : kExchangeSteps;
  const ExchangeSteps& steps = conversation.steps;
  AppendLine(record, "conversation: " + conversation.label);
  if (!conversation.host.empty()) AppendLine(record, "  " + conversation.host);
  const char* stoppedAt = "complete";
  for (std::size_t step = 0; step < kExchangeStepCount; ++step) {
    // Steps count as reached in order: the first missing one ends the list and names where the
    // conversation waited.
    if (!steps.reached[step]) {
      stoppedAt = names.waiting[step];
      break;
    }
    std::string line =
        Formatted("  %-22s %6ld ms", names.reached[step],
                  MillisecondsBetween(start_, *steps.reached[step]));
    if (step == static_cast<std::size_t>(ExchangeStep::kHandshakeDone)) {
      line += Formatted(" %s %s, %s, ", steps.tlsProtocol.data(),
                        steps.tlsCipher.data(),
                        steps.tlsResumed ? "resumed" : "full handshake");
      line += HostTrustText(steps);
    }
    if (step == static_cast<std::size_t>(ExchangeStep::kResponseReceived)) {
      line += Formatted(", %zu bytes", steps.responseBytes);
    }
    AppendLine(record, line);
  }
  std::string stopped = stoppedAt;
  if (steps.chainRefusal[0] != '\0') {
    stopped +=
        std::string(", host certificate refused: ") + steps.chainRefusal.data();
  }
  // A host break-off replaces both the stop text and any certificate refusal.
  if (steps.hostBrokeOff) stopped = "the host broke off (DLE DLE)";
  AppendLine(record, "  stopped at: " + stopped);
}

void CallTrace::AppendMessage(std::string& record,
                              const TracedMessage& message) {
  AppendLine(record, message.label);
  AppendIndented(record,
                 message.form == MessageForm::kStream
                     ? framing::AnnotateStream(message.bytes)
                     : framing::AnnotateMessage(message.bytes, message.hidden));
}

std::string CallTrace::Render(int result) const {
  std::string record;
  std::string heading =
      Formatted("== call %04d-%02d-%02d %02d:%02d:%02d %s", startTime_.year,
                startTime_.month, startTime_.day, startTime_.hour,
                startTime_.minute, startTime_.second, exportName_.c_str());
  // An export whose conversations each choose their port names none.
  if (port_ > 0) heading.append(" port ").append(std::to_string(port_));
  AppendLine(record, heading);
  AppendLine(record,
             Formatted("result %d (%s)", result,
                       std::string(framing::ResultText(result)).c_str()));
  // This line comes before the items and does not depend on how many notes or messages follow.
  if (conversations_.empty()) {
    AppendLine(record, "no conversation with the host");
  }
  for (const Item& item : items_) {
    switch (item.type) {
      case Item::Type::kNote:
        AppendLine(record, notes_[item.index]);
        break;
      case Item::Type::kMessage:
        AppendMessage(record, messages_[item.index]);
        break;
      case Item::Type::kConversation:
        AppendConversation(record, conversations_[item.index]);
        break;
    }
  }
  AppendLine(record, "== end of call");
  // Masking runs on the finished text, after every line exists: a 16-character text becomes 12
  // asterisks and its last 4 characters wherever it appears.
  for (const std::string& text : hiddenTexts_) {
    MaskEverywhere(record, text, text.size() - kShownAccountDigits);
  }
  for (const std::string& text : hiddenIdentifiers_) {
    // Identifiers are masked in full.
    MaskEverywhere(record, text, text.size());
  }
  return record;
}

void CallTrace::Finish(int result) noexcept {
  if (dropped_) return;
  try {
    const std::string record = Render(result);
    // A failed append is only reported through NoticeTraceFailure; the call's result stays as it
    // was.
    if (AppendRecord(settings_, platform::Today(), record) ==
        AppendOutcome::kFailed) {
      NoticeTraceFailure(settings_.directory);
    }
  } catch (...) {
    // No memory to build the record: the call goes on without it.
  }
}

}  // namespace qorcat::trace
