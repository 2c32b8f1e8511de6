// The web console's record of the conversations the host served, newest
// first: who sent what, what the host did, how a reversal that followed
// ended, each side annotated (the library's annotator, account masked),
// and the signature a request carried as a PNG image. Shared by the
// conversations' threads, which add, and the console's, which read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host-sim/host_simulator.h"

namespace qorcat::hostsim {

// Conversations kept for the console; older ones are forgotten, so that a
// long run does not grow the host's memory.
inline constexpr std::size_t kConsoleKeptConversations = 500;

// One reversal try that followed an approval.
struct ReversalTry {
  long number = 0;  // the reversal's conversation
  bool delivered = false;
};

struct ConsoleEntry {
  long number = 0;
  std::chrono::system_clock::time_point started;
  int port = 0;
  std::string kind;  // "approval", "reversal", "setup", "rule download",
                     // "other"
  std::string terminal;
  std::string code;  // the transaction code, trailing spaces cut
  std::string serial;
  std::string reversedSerial;  // a reversal's: the approval's serial
  std::string outcome;         // what the host did
  std::vector<StepTime> stepTimes;
  std::vector<ReversalTry> reversals;  // an approval's, in order
  std::vector<std::string> notes;
  std::vector<std::string> receivedLines;  // annotated
  std::vector<std::string> sentLines;      // annotated
  // The signature block's type ('K' sealed, 'P' payload; 0: none) and
  // length, and its picture for an opened sealed block.
  char signatureType = 0;
  std::size_t signatureLength = 0;
  std::vector<std::uint8_t> signaturePng;
  // Both sides in hex, card data masked.
  std::string receivedHex;
  std::string sentHex;
};

// The entry for a finished conversation (not yet linked to others).
ConsoleEntry MakeConsoleEntry(long number, int port,
                              const Conversation& conversation);

// "approval", "reversal", "setup", "rule download" or "other", from the
// bytes a conversation received.
std::string ConversationKind(const Bytes& received);

// An approval's reversal column: "delivered" (at the first try), "owed"
// (the first try broke off), "owed, delivered later", "none" (the
// conversation was left incomplete and no reversal came), or "" when none
// was due.
std::string ReversalSummary(const ConsoleEntry& approval);

class ConsoleLog {
 public:
  // Adds a finished conversation, numbered in the order added, and links
  // a reversal to the approval it reverses.
  void Add(int port, const Conversation& conversation);

  // The entries, newest first.
  std::vector<ConsoleEntry> Entries() const;
  // Calls visit for each entry, newest first, without copying them, under
  // the log's lock: visit must not call the log.
  void Visit(const std::function<void(const ConsoleEntry&)>& visit) const;
  std::optional<ConsoleEntry> Find(long number) const;

  // Conversations added for each port, forgotten ones included.
  std::map<int, long> PortCounts() const;

  // Counts changes (a conversation added, or Touch).
  std::uint64_t Version() const;
  void Touch();
  // Waits until the version differs from seen, at most limit (or until
  // Release); returns the version then.
  std::uint64_t WaitForChange(std::uint64_t seen,
                              std::chrono::milliseconds limit) const;
  // Wakes every wait at once, for good: the console is stopping.
  void Release();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<ConsoleEntry> entries_;  // oldest first
  long count_ = 0;
  std::map<int, long> portCounts_;
  std::uint64_t version_ = 0;
  bool released_ = false;
};

}  // namespace qorcat::hostsim
