// The trace record of one exported call, for support: what the call did on
// the wire, masked. Every call has one; when the installation does not
// trace it is off, and everything noted in it is let go at once. A worker
// notes its conversations and messages in it; the frame finishes it with
// the call's result, which appends the record to the day's trace file
// with one write.
//
// Nothing here can change a call's result: every operation is noexcept,
// and a trace that cannot be kept (no memory, no file) is dropped, with at
// most one notice in the process's life. Messages are copied as they are
// noted and annotated only when the record is written, after the call's
// last conversation.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing/message_annotation.h"
#include "platform/local_date_time.h"
#include "trace/trace_file.h"
#include "transport/exchange_steps.h"

namespace qorcat::trace {

// How a noted message is shown.
enum class MessageForm {
  kMessage,  // one host message the library sent
  kStream,   // what the host sent: messages, DLE DLE or other bytes
};

// What a conversation's response and trailer are.
enum class ConversationKind { kExchange, kRuleDownload };

class CallTrace {
 public:
  // The trace of a call of the export; off when settings name no
  // directory. port is the one the export talks to (0: the records'
  // own).
  CallTrace(TraceSettings settings, std::string_view exportName, int port);
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;

  // Whether the call is being traced: false when the installation does not
  // trace, or when the trace has been dropped.
  bool On() const noexcept { return !dropped_; }

  // A conversation about to begin; the transport records its steps into
  // what this returns (null when the trace has been dropped).
  transport::ExchangeSteps* Conversation(
      std::string_view label,
      ConversationKind kind = ConversationKind::kExchange) noexcept;

  // Which host the latest conversation went to, and how it ended with
  // it, shown under the conversation's first line as a note is shown.
  void ConversationHost(std::string_view line) noexcept;

  // A message as sent or received, shown annotated under label. Bytes in
  // hidden are shown only as their length.
  void Message(std::string_view label, std::span<const std::uint8_t> bytes,
               MessageForm form = MessageForm::kMessage,
               std::span<const framing::HiddenRange> hidden = {}) noexcept;

  // The bytes the response read of the latest conversation delivered; 0
  // when none arrived or the trace has been dropped.
  std::size_t LastResponseBytes() const noexcept;

  // A line of its own, shown as the annotator shows a text (card numbers
  // masked, control bytes escaped).
  void Note(std::string_view line) noexcept;

  // A notice the call showed, as a line "notice: ...": card data masked,
  // control bytes escaped, the notice's UTF-8 text kept.
  void NoticeShown(std::string_view utf8Text) noexcept;

  // A text that is masked wherever it appears in the record, such as the
  // account of a secure-module request, which the annotator cannot place.
  void HideText(std::string_view text) noexcept;

  // A text that is masked whole wherever it appears, such as a secure
  // module's identifier, which may come back in the host's answer. Texts
  // shorter than four characters are left to the hidden ranges.
  void HideIdentifier(std::string_view text) noexcept;

  // Appends the record with the call's result.
  void Finish(int result) noexcept;

 private:
  // The record with the call's result.
  std::string Render(int result) const;

  struct TracedMessage {
    std::string label;
    std::vector<std::uint8_t> bytes;
    MessageForm form;
    std::vector<framing::HiddenRange> hidden;
  };
  struct TracedConversation {
    std::string label;
    ConversationKind kind;
    transport::ExchangeSteps steps;
    std::string host;
  };
  // One item of the record, in the order noted: a note, a message or a
  // conversation's steps (by index).
  struct Item {
    enum class Type { kNote, kMessage, kConversation } type;
    std::size_t index;
  };

  template <typename Work>
  void Keep(Work&& work) noexcept;
  void AppendConversation(std::string& record,
                          const TracedConversation& conversation) const;
  static void AppendMessage(std::string& record, const TracedMessage& message);

  TraceSettings settings_;
  std::string exportName_;
  int port_;
  platform::LocalDateTime startTime_;
  transport::ExchangeSteps::Clock::time_point start_;
  bool dropped_ = false;
  std::vector<Item> items_;
  std::vector<std::string> notes_;
  std::vector<TracedMessage> messages_;
  // A deque keeps the steps where the transport writes them.
  std::deque<TracedConversation> conversations_;
  std::vector<std::string> hiddenTexts_;
  std::vector<std::string> hiddenIdentifiers_;
};

}  // namespace qorcat::trace
