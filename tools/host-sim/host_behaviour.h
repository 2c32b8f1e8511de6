// What the host does with the next approval requests, as the web console
// sets it while the host runs: approve, decline with a reply code, break
// off (and the reversal too), stay silent, answer late, or refuse the
// frame; for the next request alone or until changed again.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qorcat::hostsim {

enum class HostAction {
  kApprove,              // the usual approval reply
  kDecline,              // a reply with the given reply code
  kBreakOff,             // DLE DLE: the client reverses
  kBreakOffReversalToo,  // DLE DLE, and the first try of the reversal too
  kSilent,               // no reply; the connection stays open until the
                         // client gives up
  kAnswerLate,           // the usual reply after the given seconds
  kRefuseFrame,          // a decline naming the frame as refused
};

// The longest delay "answer after N seconds" takes.
inline constexpr int kLongestAnswerDelaySeconds = 120;
// How long a silent host waits for the client to give up before it
// closes itself.
inline constexpr int kLongestSilenceSeconds = 120;

struct HostBehaviour {
  HostAction action = HostAction::kApprove;
  std::string replyCode;      // kDecline: four characters
  int delaySeconds = 0;       // kAnswerLate: 1 to kLongestAnswerDelaySeconds
  bool untilChanged = false;  // false: the next approval request only
};

// The action's name as the console's controls send it ("approve",
// "decline", "break-off", "break-off-reversal", "silent", "answer-late",
// "refuse-frame"), and back.
std::string_view ActionName(HostAction action);
std::optional<HostAction> ParseAction(std::string_view name);

// A behaviour whose fields fit its action; empty when they do, otherwise
// what is wrong.
std::string CheckBehaviour(const HostBehaviour& behaviour);

// Shared by the console's thread and the conversations' threads.
class BehaviourSwitch {
 public:
  // Replaces whatever was set.
  void Set(HostBehaviour behaviour);
  // What the next approval request meets.
  HostBehaviour Current() const;
  // How many approval requests met a behaviour set here.
  std::size_t Applied() const;

  // The behaviour for an approval request (not a reversal) of this
  // terminal and serial number; one for the next request alone is used up
  // here. With kBreakOffReversalToo, the first reversal of the same
  // terminal and serial is broken off too.
  HostBehaviour TakeForRequest(std::string_view terminal,
                               std::string_view serial);
  // True once for the first reversal of a request that met
  // kBreakOffReversalToo.
  bool TakeReversalBreakOff(std::string_view terminal, std::string_view serial);

 private:
  mutable std::mutex mutex_;
  HostBehaviour behaviour_;
  std::size_t applied_ = 0;
  std::set<std::string> owedReversals_;
};

}  // namespace qorcat::hostsim
