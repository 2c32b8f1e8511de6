// A simulated approval host: a real TLS server on the loopback interface
// that plays the host's side of one conversation per connection from a
// script and records every byte it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host-sim/owned_descriptor.h"
#include "host-sim/server_identity.h"
#include "host-sim/server_tls.h"
#include "host-sim/write_split.h"
#include "transport/openssl/socket_bio.h"

namespace qorcat::hostsim {

using Bytes = std::vector<std::uint8_t>;

// Computes the host's answer to the bytes one receive delivered (empty when
// nothing arrived in time). An empty answer sends nothing.
using ReplyFunction = std::function<Bytes(std::span<const std::uint8_t>)>;

// The connection as a custom step sees it.
class Channel {
 public:
  // One TLS read after waiting at most waitMs for the client: the bytes it
  // returned, empty when nothing came in time, nothing when the connection
  // ended or the host is stopping.
  virtual std::optional<Bytes> Receive(int waitMs) = 0;
  // One TLS write; false when it failed.
  virtual bool Send(std::span<const std::uint8_t> bytes) = 0;

 protected:
  ~Channel() = default;
};

// How a custom step ended.
enum class ChannelOutcome {
  kContinue,  // the script goes on with its next step
  kFinished,  // the conversation is over: the host closes cleanly
  kBroken,    // the connection broke: the host closes without its close
              // notification
};

// Plays a part of the conversation that a fixed list of steps cannot (a
// loop, a decision on what arrived).
using ChannelFunction = std::function<ChannelOutcome(Channel&)>;

// Longest wait of a receive step unless the script says otherwise.
inline constexpr int kDefaultReceiveWaitMs = 10000;

// One step of the host's side of a conversation.
struct Step {
  enum class Kind {
    kSend,           // one TLS write of `bytes`
    kReceive,        // one TLS read, waiting at most `milliseconds`
    kRespond,        // a receive, then one write of reply(received)
    kDelay,          // wait `milliseconds`
    kSilence,        // send nothing for up to `milliseconds`; ends early
                     // when the client sends something or closes
    kClose,          // close notification, then close the connection
    kCloseAbruptly,  // reset the connection at once (TCP RST)
    kCustom,         // run(channel); what it receives is recorded unless
                     // `recordReceived` is false
  };

  Kind kind = Kind::kDelay;
  Bytes bytes;
  int milliseconds = 0;
  ReplyFunction reply;
  ChannelFunction run;
  bool recordReceived = true;
  // How the step's time is named in the record; empty: by its kind.
  std::string label;

  // The same step, named.
  Step Named(std::string name) &&;

  static Step Send(Bytes bytes);
  static Step Receive(int waitMs = kDefaultReceiveWaitMs);
  static Step Respond(ReplyFunction reply, int waitMs = kDefaultReceiveWaitMs);
  static Step Delay(int milliseconds);
  static Step Silence(int milliseconds);
  static Step Close();
  static Step CloseAbruptly();
  // A conversation too long to record (a benchmark's thousands of blocks)
  // passes recordReceived = false.
  static Step Custom(ChannelFunction run, bool recordReceived = true);
};

// The steps of one conversation. When the script ends without a close
// step, the host closes cleanly: it sends its close notification and keeps
// reading (and recording) until the client closes, for at most
// kClosingWaitMs.
using Script = std::vector<Step>;
inline constexpr int kClosingWaitMs = 2000;

// How long one step of a script took.
struct StepTime {
  std::string step;  // "handshake", "send", "receive", "respond", ...
  std::chrono::milliseconds took{0};
};

// What the host saw of one connection.
struct Conversation {
  // When the connection was accepted.
  std::chrono::system_clock::time_point started;
  // False when the TLS handshake failed (e.g. the client rejected the
  // certificate); nothing is received then.
  bool handshakeCompleted = false;
  // The handshake resumed an earlier session.
  bool resumed = false;
  // The name the client sent as SNI; empty when it sent none.
  std::string serverName;
  // What each read that delivered bytes returned, in order.
  std::vector<Bytes> chunks;
  // The chunks concatenated.
  Bytes received;
  // Lines the script's steps noted while serving it (NoteConversation).
  std::vector<std::string> notes;
  // What the host sent: one entry a message (a send step or a custom
  // step's Send), in order.
  std::vector<Bytes> sent;
  // The handshake, then each step played, in order.
  std::vector<StepTime> stepTimes;
  // What the host did, in a few words ("approved", "broke off"), as the
  // script told it (TellConversationOutcome); empty when it told nothing.
  std::string outcome;
};

// Adds a line to the notes of the conversation the calling thread serves
// (a script's step runs on that thread), so that a log can show each
// conversation whole when several run side by side. False on a thread
// that serves none: the line is not kept.
bool NoteConversation(std::string line);

// Sets the outcome of the conversation the calling thread serves,
// replacing an earlier one. False on a thread that serves none.
bool TellConversationOutcome(std::string outcome);

class HostSimulator {
 public:
  // Serves nothing until Start. Without an identity, the host makes its
  // own key and certificate.
  explicit HostSimulator(Script defaultScript,
                         ServerIdentity identity = ServerIdentity::Generate());
  // Stops the host.
  ~HostSimulator();
  HostSimulator(const HostSimulator&) = delete;
  HostSimulator& operator=(const HostSimulator&) = delete;

  // Listens on listenAddress:port (an IPv4 or IPv6 address such as
  // "127.0.0.2" or "::1"; port 0: a free port chosen by the system) and
  // serves its connections on threads of its own, as many side by side as
  // SetConcurrency allows (one after another by default). False when the
  // address or port cannot be used or the host is already started.
  bool Start(int port = 0, const std::string& listenAddress = "127.0.0.1");

  // Closes the listener and any open connection and joins the thread. A
  // conversation cut short is still recorded. Idempotent.
  void Stop();

  // The port listened on (after Start).
  int port() const { return port_; }

  const ServerIdentity& identity() const { return identity_; }
  std::string CertificatePem() const { return identity_.CertificatePem(); }

  // The next connection without a script of its own follows this one;
  // when none is queued, a connection follows the default script.
  void Enqueue(Script script);

  // Called on the host's thread after each conversation has been recorded
  // (its connection is closed by then). Set before Start.
  void SetConversationObserver(
      std::function<void(const Conversation&)> observer);

  // Waits until at least `count` conversations have finished, at most
  // `limit`. True when they have.
  bool WaitForConversations(std::size_t count,
                            std::chrono::milliseconds limit) const;

  // Waits until every connection made to the host so far has been served
  // and recorded: the host waits for its next connection and none is
  // pending. At most `limit`; true when idle. For tests that do not know
  // how many connections the client made.
  bool WaitUntilIdle(std::chrono::milliseconds limit) const;

  // Conversations finished so far, whether kept or not.
  std::size_t ConversationCount() const;
  // With false, finished conversations are counted and observed but not
  // kept, so a long run does not grow the host's memory. Set before Start.
  void KeepRecords(bool keep) { keepRecords_ = keep; }
  // Conversations served side by side, at least 1. While that many are in
  // progress the host accepts no further connection: they wait in the
  // listener's queue (kListenBacklog), as at a busy host. Scripts still go
  // to connections in the order they are accepted. Set before Start.
  void SetConcurrency(std::size_t conversations) {
    concurrency_ = conversations > 0 ? conversations : 1;
  }
  // The protocol version and ciphers the host speaks. Set before Start.
  void SetTls(ServerTls tls) { tls_ = std::move(tls); }
  // Whether the host resumes TLS sessions (session IDs and tickets), as a
  // real host does; off by default, so that every handshake is full. Set
  // before Start.
  void SetSessionReuse(bool allowed) { sessionReuse_ = allowed; }
  // Makes every handshake in which the client offers a TLS 1.3 session
  // fail, as a host with a broken session cache may: for the client's
  // retry in full. Set before Start.
  void SetFailResumedHandshakes(bool failing) {
    failResumedHandshakes_ = failing;
  }
  // How the host cuts each message it sends into records. Set before
  // Start.
  void SetWriteSplit(WriteSplit split) { split_ = split; }
  std::vector<Conversation> Conversations() const;

 private:
  struct ContextFree {
    void operator()(SSL_CTX* context) const;
  };

  void Serve();
  // Waits until fewer than concurrency_ conversations are in progress;
  // false when the host is stopping.
  bool AwaitFreeSlot();
  // Joins the threads of the conversations that have ended.
  void JoinEndedConversations();
  void ServeConnection(OwnedDescriptor connection, Script script);
  Script NextScript();
  Conversation Converse(const OwnedDescriptor& connection,
                        const Script& script);
  void Record(Conversation conversation);
  void SetAwaitingConnection(bool awaiting);
  // True when a connection waits in the listener's queue.
  bool ConnectionPending() const;
  // Marks the connections Stop may cut short.
  void AddActiveConnection(int connection);
  void RemoveActiveConnection(int connection);

  const ServerIdentity identity_;
  const Script defaultScript_;
  ServerTls tls_;
  WriteSplit split_;
  bool sessionReuse_ = false;
  bool failResumedHandshakes_ = false;
  std::function<void(const Conversation&)> observer_;
  // Host-side TLS goes through the same socket BIO as the client's, so a
  // client that disappears cannot raise SIGPIPE in the host's process.
  transport::SocketBioMethod bioMethod_;
  std::unique_ptr<SSL_CTX, ContextFree> context_;

  OwnedDescriptor listener_;
  // Signalled once by Stop; every wait of the host's thread watches it.
  OwnedDescriptor stopEvent_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  // True while the host's thread waits for a connection.
  bool awaitingConnection_ = false;
  std::size_t concurrency_ = 1;
  std::vector<int> activeConnections_;
  // One thread a conversation in progress; ended ones are joined by the
  // accepting thread (or by Stop).
  std::vector<std::thread> conversationThreads_;
  std::vector<std::thread::id> endedThreads_;
  std::size_t inProgress_ = 0;
  std::deque<Script> queued_;
  std::vector<Conversation> conversations_;
  std::size_t finishedCount_ = 0;
  bool keepRecords_ = true;
};

}  // namespace qorcat::hostsim
