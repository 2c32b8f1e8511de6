/*
 * Holds the console's chosen reaction to approval requests and hands it out under a mutex, one
 * request at a time. TakeForRequest uses up a one-shot behaviour and remembers terminal/serial
 * pairs whose reversal is also to be broken off. TakeReversalBreakOff gives true once per
 * remembered pair. The name table maps each HostAction to and from the word the console's controls
 * send.
 */
#include "host-sim/host_behaviour.h"

#include <array>
#include <utility>

namespace qorcat::hostsim {
namespace {

constexpr std::size_t kReplyCodeSize = 4;

struct NamedAction {
  HostAction action;
  std::string_view name;
};

constexpr std::array<NamedAction, 7> kActions{{
    {HostAction::kApprove, "approve"},
    {HostAction::kDecline, "decline"},
    {HostAction::kBreakOff, "break-off"},
    {HostAction::kBreakOffReversalToo, "break-off-reversal"},
    {HostAction::kSilent, "silent"},
    {HostAction::kAnswerLate, "answer-late"},
    {HostAction::kRefuseFrame, "refuse-frame"},
}};

// Terminal and serial joined with "/" so the pair is one set key.
std::string Key(std::string_view terminal, std::string_view serial) {
  std::string key(terminal);
  key.append("/").append(serial);
  return key;
}

bool PrintableWithoutSpaces(std::string_view text) {
  for (const char c : text) {
    // Rejects space, control bytes and anything above '~'; a reply code of "05  " fails here.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace

std::string_view ActionName(HostAction action) {
  for (const NamedAction& named : kActions) {
    if (named.action == action) return named.name;
  }
  // An action missing from kActions is named "approve".
  return "approve";
}

std::optional<HostAction> ParseAction(std::string_view name) {
  for (const NamedAction& named : kActions) {
    if (named.name == name) return named.action;
  }
  return std::nullopt;
}

std::string CheckBehaviour(const HostBehaviour& behaviour) {
  // A decline needs exactly four printable characters without spaces, and "0000" is refused. Other
  // actions ignore replyCode.
  if (behaviour.action == HostAction::kDecline &&
      (behaviour.replyCode.size() != kReplyCodeSize ||
       !PrintableWithoutSpaces(behaviour.replyCode) ||
       behaviour.replyCode == "0000")) {
    return "a decline needs a reply code of four printable characters, not "
           "0000";
  }
  // An answer-late delay must be from 1 to kLongestAnswerDelaySeconds (120). The check does not
  // look at delay for other actions.
  if (behaviour.action == HostAction::kAnswerLate &&
      (behaviour.delaySeconds < 1 ||
       behaviour.delaySeconds > kLongestAnswerDelaySeconds)) {
    return "the delay must be 1 to " +
           std::to_string(kLongestAnswerDelaySeconds) + " seconds";
  }
  return {};
}

void BehaviourSwitch::Set(HostBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = std::move(behaviour);
}

HostBehaviour BehaviourSwitch::Current() const {
  std::lock_guard lock(mutex_);
  return behaviour_;
}

std::size_t BehaviourSwitch::Applied() const {
  std::lock_guard lock(mutex_);
  return applied_;
}

HostBehaviour BehaviourSwitch::TakeForRequest(std::string_view terminal,
                                              std::string_view serial) {
  std::lock_guard lock(mutex_);
  HostBehaviour taken = behaviour_;
  // Only behaviours other than approve count as applied.
  if (taken.action != HostAction::kApprove) ++applied_;
  // A one-shot behaviour falls back to a default HostBehaviour, which approves, as soon as one
  // request has taken it.
  if (!taken.untilChanged) behaviour_ = HostBehaviour{};
  if (taken.action == HostAction::kBreakOffReversalToo) {
    owedReversals_.insert(Key(terminal, serial));
  }
  return taken;
}

bool BehaviourSwitch::TakeReversalBreakOff(std::string_view terminal,
                                           std::string_view serial) {
  std::lock_guard lock(mutex_);
  // Erasing makes this true only once per pair, so a second try of the same reversal is not broken
  // off.
  return owedReversals_.erase(Key(terminal, serial)) > 0;
}

}  // namespace qorcat::hostsim
