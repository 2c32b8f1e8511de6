/*
 * A TLS test host that answers clients with scripted conversations. Start builds an OpenSSL server
 * context from the identity, binds the listener and runs Serve on a thread of its own. Serve
 * accepts at most concurrency_ connections at once and gives each a thread with the next queued
 * script or the default one. Each conversation thread does the handshake and plays its script
 * through a Dialogue, which records every byte read and written and the time of each step. It then
 * closes the connection as the script says and hands the Conversation to Record and the observer.
 * mutex_ guards the counters, queue, thread lists and live descriptors shared with callers, and
 * changed_ wakes their waits. Stop signals the eventfd each WaitFor watches, shuts down live
 * sockets and joins every thread.
 */
#include "host-sim/host_simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace qorcat::hostsim {
namespace {

using Clock = std::chrono::steady_clock;

// Bound for every blocking TLS call of the host (handshake, a record that
// arrives only in part, a write to a client that reads nothing).
constexpr int kIoTimeoutMs = 5000;
// The largest payload one TLS record can carry: one read never returns more.
constexpr std::size_t kReadSize = 16384;
// Connections that wait to be accepted while the host is busy.
constexpr int kListenBacklog = 512;
// Pause before the next accept after accept failed (e.g. no descriptors).
constexpr int kAcceptRetryMs = 10;
// How often WaitUntilIdle looks again at a pending connection.
constexpr int kIdleRecheckMs = 1;

// Deleter so unique_ptr frees the SSL object with SSL_free.
struct ConnectionFree {
  void operator()(SSL* connection) const { SSL_free(connection); }
};

enum class WaitResult { kReady, kTimedOut, kStopped };

// Waits until `descriptor` is readable or closed (a negative descriptor is
// not watched), at most `milliseconds` (negative: without limit), or until
// the stop event is signalled.
WaitResult WaitFor(int descriptor, int stopEvent, int milliseconds) {
  // The deadline is only read when milliseconds is not negative.
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int wait = -1;
    if (milliseconds >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - Clock::now())
                            .count();
      // Recomputed each turn so a wait interrupted by a signal does not start its full time again.
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    // poll ignores a negative descriptor, so WaitFor(-1, ...) waits on the stop event alone.
    std::array<pollfd, 2> watched{pollfd{stopEvent, POLLIN, 0},
                                  pollfd{descriptor, POLLIN, 0}};
    const int ready = poll(watched.data(), watched.size(), wait);
    if (ready < 0 && errno == EINTR) continue;
    // The stop event is checked before readiness, so a stop wins even when the client's data is
    // ready too. A poll error other than EINTR is treated as a stop.
    if (ready < 0 || watched[0].revents != 0) return WaitResult::kStopped;
    if (ready == 0) return WaitResult::kTimedOut;
    return WaitResult::kReady;
  }
}

const char* StepName(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::kSend:
      return "send";
    case Step::Kind::kReceive:
      return "receive";
    case Step::Kind::kRespond:
      return "respond";
    case Step::Kind::kDelay:
      return "delay";
    case Step::Kind::kSilence:
      return "silence";
    case Step::Kind::kClose:
      return "close";
    case Step::Kind::kCloseAbruptly:
      return "reset";
    case Step::Kind::kCustom:
      return "custom";
  }
  // Reached only for a kind outside the enum's values.
  return "step";
}

// The conversation the calling thread serves, while it plays its script.
thread_local Conversation* servedConversation = nullptr;

enum class Ending { kClean, kAbrupt, kBroken };
enum class ReadResult { kData, kNothing, kEnded };

// The host's side of one established TLS connection.
class Dialogue final : public Channel {
 public:
  Dialogue(SSL* connection, int descriptor, int stopEvent, Conversation& record,
           WriteSplit split)
      : connection_(connection),
        descriptor_(descriptor),
        stopEvent_(stopEvent),
        record_(record),
        split_(split) {}

  // Plays the script, timing each step; tells how the connection is to be
  // closed.
  Ending Play(const Script& script) {
    for (const Step& step : script) {
      const auto started = Clock::now();
      const std::optional<Ending> ending = PlayStep(step);
      // A step's own label wins; otherwise the kind's name is used, so two unlabelled sends both
      // appear as "send".
      record_.stepTimes.push_back(
          {step.label.empty() ? std::string(StepName(step.kind)) : step.label,
           std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                 started)});
      // The time of the step that ended the script is recorded before returning. A script that
      // runs out of steps ends as kClean.
      if (ending) return *ending;
    }
    return Ending::kClean;
  }

  // One step: how the connection is to be closed when the script ends
  // here, nothing when it goes on.
  std::optional<Ending> PlayStep(const Step& step) {
    {
      switch (step.kind) {
        case Step::Kind::kSend:
          if (!Write(step.bytes)) return Ending::kBroken;
          break;
        case Step::Kind::kReceive: {
          Bytes ignored;
          // Only a stop, a closed connection or a failed read ends the script here; a timeout with
          // nothing read goes on to the next step.
          if (ReadOnce(step.milliseconds, ignored) == ReadResult::kEnded) {
            return Ending::kBroken;
          }
          break;
        }
        case Step::Kind::kRespond: {
          Bytes received;
          if (ReadOnce(step.milliseconds, received) == ReadResult::kEnded) {
            return Ending::kBroken;
          }
          // The reply function also runs when nothing arrived in time, with an empty received. An
          // empty reply sends nothing.
          const Bytes reply = step.reply ? step.reply(received) : Bytes{};
          if (!reply.empty() && !Write(reply)) return Ending::kBroken;
          break;
        }
        case Step::Kind::kDelay:
          if (WaitFor(-1, stopEvent_, step.milliseconds) ==
              WaitResult::kStopped) {
            return Ending::kBroken;
          }
          break;
        case Step::Kind::kSilence:
          // Waits on the socket too, so silence ends early when the client sends or closes.
          // Nothing is read here; the next read step sees those bytes.
          if (WaitFor(descriptor_, stopEvent_, step.milliseconds) ==
              WaitResult::kStopped) {
            return Ending::kBroken;
          }
          break;
        case Step::Kind::kClose:
          return Ending::kClean;
        case Step::Kind::kCloseAbruptly:
          return Ending::kAbrupt;
        case Step::Kind::kCustom: {
          // A custom step may turn off recording of what it receives. Recording is switched on
          // again after it, whatever it returned.
          recording_ = step.recordReceived;
          const ChannelOutcome outcome =
              step.run ? step.run(*this) : ChannelOutcome::kContinue;
          recording_ = true;
          if (outcome == ChannelOutcome::kFinished) return Ending::kClean;
          if (outcome == ChannelOutcome::kBroken) return Ending::kBroken;
          break;
        }
      }
    }
    return std::nullopt;
  }

  // Sends the close notification, then records whatever the client still
  // sends until it closes too (bounded), so that nothing it sends after the
  // script goes unnoticed.
  void CloseCleanly() {
    // The client's answering close or any late bytes are read for at most kClosingWaitMs. The loop
    // stops at the first read that brings no data.
    SSL_shutdown(connection_);
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(kClosingWaitMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - Clock::now())
                            .count();
      Bytes ignored;
      if (left <= 0 ||
          ReadOnce(static_cast<int>(left), ignored) != ReadResult::kData) {
        return;
      }
    }
  }

  std::optional<Bytes> Receive(int waitMs) override {
    Bytes received;
    // A timeout gives an empty Bytes, and a closed or stopped connection gives nullopt, so custom
    // steps can tell the two apart.
    if (ReadOnce(waitMs, received) == ReadResult::kEnded) return std::nullopt;
    return received;
  }

  // One record, or the pieces the host's split cuts the bytes into.
  bool Send(std::span<const std::uint8_t> bytes) override {
    // One entry in record_.sent per Send call, even when the bytes go out in several pieces.
    if (recording_) record_.sent.emplace_back();
    bool first = true;
    // PieceSizes takes the draw from random_, which is seeded with a constant, so a given script
    // splits its writes the same way each run.
    for (const std::size_t piece :
         PieceSizes(bytes.size(), split_.mode, random_)) {
      // The pause comes between pieces and never before the first. A stop during it ends the send.
      if (!first && split_.pauseMs > 0 &&
          WaitFor(-1, stopEvent_, split_.pauseMs) == WaitResult::kStopped) {
        return false;
      }
      first = false;
      // A zero-sized piece writes nothing, but the loop still moves on.
      if (piece > 0 &&
          SSL_write(connection_, bytes.data(), static_cast<int>(piece)) <= 0) {
        return false;
      }
      // Only pieces actually written are recorded, so a send that fails midway shows the bytes
      // that went out.
      if (recording_) {
        record_.sent.back().insert(
            record_.sent.back().end(), bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(piece));
      }
      bytes = bytes.subspan(piece);
    }
    return true;
  }

 private:
  bool Write(const Bytes& bytes) { return Send(bytes); }

  // One TLS read after waiting at most waitMs for the client to send.
  ReadResult ReadOnce(int waitMs, Bytes& into) {
    // Bytes OpenSSL has already decrypted and buffered do not show on the socket, so poll would
    // wait for nothing. The wait is skipped when any are pending.
    if (SSL_pending(connection_) == 0) {
      const WaitResult waited = WaitFor(descriptor_, stopEvent_, waitMs);
      if (waited == WaitResult::kStopped) return ReadResult::kEnded;
      if (waited == WaitResult::kTimedOut) return ReadResult::kNothing;
    }
    std::array<std::uint8_t, kReadSize> buffer{};
    const int read =
        SSL_read(connection_, buffer.data(), static_cast<int>(buffer.size()));
    // Zero or less covers the client's close, a TLS error and a blocking read cut off by
    // SO_RCVTIMEO. All of them end the conversation.
    if (read <= 0) return ReadResult::kEnded;
    // At most one record (16384 bytes) per read, so one ReadOnce may return only part of what the
    // client sent.
    into.assign(buffer.begin(), buffer.begin() + read);
    if (recording_) {
      // Each read is kept as a chunk as well as appended to received, which keeps the client's
      // record boundaries visible.
      record_.chunks.push_back(into);
      record_.received.insert(record_.received.end(), into.begin(), into.end());
    }
    return ReadResult::kData;
  }

  SSL* const connection_;
  const int descriptor_;
  const int stopEvent_;
  Conversation& record_;
  const WriteSplit split_;
  // The same pieces for the same conversation, run after run.
  std::mt19937 random_{1};
  bool recording_ = true;
};

void SetIoTimeouts(int descriptor) {
  timeval timeout{};
  // 5000 ms gives tv_sec 5 and tv_usec 0. Both directions are bounded so the handshake or a write
  // to a stalled client cannot block forever.
  timeout.tv_sec = kIoTimeoutMs / 1000;
  timeout.tv_usec = (kIoTimeoutMs % 1000) * 1000;
  setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Makes the coming close send a reset instead of a orderly end.
void ResetOnClose(int descriptor) {
  // Linger on with a zero timeout makes close discard unsent data and send a TCP reset.
  const linger immediate{1, 0};
  setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
}

// A host that resumes sessions keeps them in its cache and hands out one
// ticket a handshake; one that does not makes every handshake full.
void AllowResumption(SSL_CTX* context, bool allowed) {
  static constexpr unsigned char kSessionContext[] = "qorcat-host";
  if (allowed) {
    // A session id context is needed for OpenSSL to resume sessions from its server cache. sizeof
    // - 1 leaves out the string's terminating NUL.
    SSL_CTX_set_session_id_context(context, kSessionContext,
                                   sizeof kSessionContext - 1);
    SSL_CTX_set_num_tickets(context, 1);
    return;
  }
  // With no tickets and the cache off, a client has nothing to resume with.
  SSL_CTX_set_num_tickets(context, 0);
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
}

// Fails a handshake whose hello offers a TLS 1.3 session (a pre-shared
// key).
int RefuseOfferedSession(SSL* connection, int* alert, void* /*unused*/) {
  constexpr unsigned kPreSharedKey = 41;
  const unsigned char* extension = nullptr;
  std::size_t length = 0;
  // Extension 41 is TLS 1.3's pre_shared_key. Its presence alone fails the handshake with a
  // handshake_failure alert, so a client offering resumption sees a refusal instead of a full
  // handshake.
  if (SSL_client_hello_get0_ext(connection, kPreSharedKey, &extension,
                                &length) == 1) {
    *alert = SSL_AD_HANDSHAKE_FAILURE;
    return SSL_CLIENT_HELLO_ERROR;
  }
  return SSL_CLIENT_HELLO_SUCCESS;
}

}  // namespace

Step Step::Named(std::string name) && {
  label = std::move(name);
  return std::move(*this);
}

Step Step::Send(Bytes bytes) {
  Step step;
  step.kind = Kind::kSend;
  step.bytes = std::move(bytes);
  return step;
}

Step Step::Receive(int waitMs) {
  Step step;
  step.kind = Kind::kReceive;
  step.milliseconds = waitMs;
  return step;
}

Step Step::Respond(ReplyFunction reply, int waitMs) {
  Step step;
  step.kind = Kind::kRespond;
  step.milliseconds = waitMs;
  step.reply = std::move(reply);
  return step;
}

Step Step::Delay(int milliseconds) {
  Step step;
  step.kind = Kind::kDelay;
  step.milliseconds = milliseconds;
  return step;
}

Step Step::Silence(int milliseconds) {
  Step step;
  step.kind = Kind::kSilence;
  step.milliseconds = milliseconds;
  return step;
}

Step Step::Close() {
  Step step;
  step.kind = Kind::kClose;
  return step;
}

Step Step::CloseAbruptly() {
  Step step;
  step.kind = Kind::kCloseAbruptly;
  return step;
}

Step Step::Custom(ChannelFunction run, bool recordReceived) {
  Step step;
  step.kind = Kind::kCustom;
  step.run = std::move(run);
  step.recordReceived = recordReceived;
  return step;
}

namespace {

// The socket address of an IPv4 or IPv6 address text ("127.0.0.2", "::1",
// "[::1]") at port; false when the text is neither.
bool ListenAddress(const std::string& text, int port, sockaddr_storage& into,
                   socklen_t& length) {
  std::string bare = text;
  // Brackets are removed only when they are at both ends: "[::1]" becomes "::1".
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  const auto networkPort = htons(static_cast<std::uint16_t>(port));
  // Zeroed so fields not set below, such as the IPv6 flow and scope, are 0.
  into = {};
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(&into);
  // IPv4 is tried first; a text that parses as neither gives false and Start fails.
  if (inet_pton(AF_INET, bare.c_str(), &ipv4->sin_addr) == 1) {
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = networkPort;
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&into);
  if (inet_pton(AF_INET6, bare.c_str(), &ipv6->sin6_addr) == 1) {
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = networkPort;
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

int ListenedPort(const sockaddr_storage& address) {
  // Read from getsockname's result, so asking for port 0 gives the port the system chose.
  return ntohs(address.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                   : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}  // namespace

void HostSimulator::ContextFree::operator()(SSL_CTX* context) const {
  SSL_CTX_free(context);
}

HostSimulator::HostSimulator(Script defaultScript, ServerIdentity identity)
    : identity_(std::move(identity)),
      defaultScript_(std::move(defaultScript)) {}

HostSimulator::~HostSimulator() { Stop(); }

bool HostSimulator::Start(int port, const std::string& listenAddress) {
  {
    std::lock_guard lock(mutex_);
    // Refuses while a serving thread exists or while stopping_ is set.
    if (thread_.joinable() || stopping_) return false;
  }
  context_.reset(SSL_CTX_new(TLS_server_method()));
  std::string refused;
  if (!context_ ||
      !ApplyServerTls(context_.get(), tls_, identity_.legacy(), refused) ||
      SSL_CTX_use_certificate(context_.get(), identity_.certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(context_.get(), identity_.key()) != 1) {
    // Clears OpenSSL's error queue on this thread so a later call does not report this failure.
    ERR_clear_error();
    return false;
  }
  for (const auto& intermediate : identity_.chain()) {
    // Each intermediate is sent after the leaf in the handshake's certificate chain.
    if (SSL_CTX_add1_chain_cert(context_.get(), intermediate.get()) != 1) {
      ERR_clear_error();
      return false;
    }
  }
  AllowResumption(context_.get(), sessionReuse_);
  if (failResumedHandshakes_) {
    // Installed only when asked for; the callback refuses any hello that offers a pre-shared key.
    SSL_CTX_set_client_hello_cb(context_.get(), RefuseOfferedSession, nullptr);
  }

  sockaddr_storage address{};
  socklen_t length = 0;
  if (!ListenAddress(listenAddress, port, address, length)) return false;
  OwnedDescriptor listener(
      ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  OwnedDescriptor stopEvent(eventfd(0, EFD_CLOEXEC));
  if (!listener.valid() || !stopEvent.valid()) return false;
  const int reuse = 1;
  // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
  setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (address.ss_family == AF_INET6) {
    // Only the IPv6 address itself, not its IPv4 twin.
    setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, &reuse, sizeof reuse);
  }
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address),
             length) != 0 ||
      ::listen(listener.get(), kListenBacklog) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address),
                  &length) != 0) {
    return false;
  }
  port_ = ListenedPort(address);
  listener_ = std::move(listener);
  stopEvent_ = std::move(stopEvent);
  // listener_ and stopEvent_ are set before the thread starts, since Serve uses them at once.
  thread_ = std::thread(&HostSimulator::Serve, this);
  return true;
}

void HostSimulator::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Ends a blocking TLS call of each conversation in progress at once.
    for (const int connection : activeConnections_) {
      ::shutdown(connection, SHUT_RDWR);
    }
  }
  if (stopEvent_.valid()) {
    // An eventfd takes an 8-byte counter; any nonzero value makes it readable for every WaitFor.
    const std::uint64_t signal = 1;
    [[maybe_unused]] const ssize_t written =
        ::write(stopEvent_.get(), &signal, sizeof signal);
  }
  // The serving thread is joined first, so no conversation thread is added after the list is
  // swapped out below.
  if (thread_.joinable()) thread_.join();
  std::vector<std::thread> conversations;
  {
    std::lock_guard lock(mutex_);
    conversations.swap(conversationThreads_);
  }
  // Joined outside the lock, since each ending conversation thread takes mutex_ in
  // ServeConnection.
  for (std::thread& conversation : conversations) conversation.join();
  listener_.Reset();
  stopEvent_.Reset();
  // Wakes WaitForConversations, WaitUntilIdle and AwaitFreeSlot so they look at the state after
  // stopping.
  changed_.notify_all();
}

void HostSimulator::Enqueue(Script script) {
  std::lock_guard lock(mutex_);
  // Queued scripts are used in order, one per accepted connection, before the default script.
  queued_.push_back(std::move(script));
}

void HostSimulator::SetConversationObserver(
    std::function<void(const Conversation&)> observer) {
  observer_ = std::move(observer);
}

bool HostSimulator::WaitForConversations(
    std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Counts finished conversations since start, so waiting for 3 returns once three have ended,
  // whichever they were.
  return changed_.wait_for(lock, limit,
                           [&] { return finishedCount_ >= count; });
}

bool HostSimulator::WaitUntilIdle(std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Idle means the serving thread sits in its accept wait, no conversation runs and the backlog
    // is empty.
    if (awaitingConnection_ && inProgress_ == 0 && !ConnectionPending()) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    // A pending connection wakes the host's thread, which then reports
    // that it no longer waits; the short recheck covers the moment between.
    changed_.wait_for(lock, std::chrono::milliseconds(kIdleRecheckMs));
  }
}

std::size_t HostSimulator::ConversationCount() const {
  std::lock_guard lock(mutex_);
  return finishedCount_;
}

std::vector<Conversation> HostSimulator::Conversations() const {
  std::lock_guard lock(mutex_);
  return conversations_;
}

void HostSimulator::Serve() {
  for (;;) {
    JoinEndedConversations();
    if (!AwaitFreeSlot()) return;
    SetAwaitingConnection(true);
    // Waits without limit; only a connection or the stop event ends it.
    const WaitResult waited = WaitFor(listener_.get(), stopEvent_.get(), -1);
    SetAwaitingConnection(false);
    if (waited == WaitResult::kStopped) return;
    OwnedDescriptor connection(
        accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // A failed accept pauses 10 ms so that, for example, a lack of descriptors does not spin. The
    // pause ends at once on stop.
    if (!connection.valid()) {
      WaitFor(-1, stopEvent_.get(), kAcceptRetryMs);
      continue;
    }
    // Taken before the lock below, since NextScript locks mutex_ itself.
    Script script = NextScript();
    std::lock_guard lock(mutex_);
    // Counted before the thread starts so AwaitFreeSlot sees the slot as taken at once.
    ++inProgress_;
    AddActiveConnection(connection.get());
    // The thread owns the descriptor from here on; Serve keeps only its number in
    // activeConnections_.
    conversationThreads_.emplace_back(&HostSimulator::ServeConnection, this,
                                      std::move(connection), std::move(script));
  }
}

bool HostSimulator::AwaitFreeSlot() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return false;
    // concurrency_ caps the conversations running at once; further connections wait in the listen
    // backlog.
    if (inProgress_ < concurrency_) return true;
    // A conversation that ends wakes this wait; the recheck also covers a
    // stop signalled only through the event.
    changed_.wait_for(lock, std::chrono::milliseconds(kAcceptRetryMs));
  }
}

void HostSimulator::JoinEndedConversations() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    // Each ended thread listed its own id. One no longer in conversationThreads_ is skipped.
    for (const std::thread::id id : endedThreads_) {
      const auto found =
          std::find_if(conversationThreads_.begin(), conversationThreads_.end(),
                       [id](const std::thread& t) { return t.get_id() == id; });
      if (found == conversationThreads_.end()) continue;
      ended.push_back(std::move(*found));
      conversationThreads_.erase(found);
    }
    endedThreads_.clear();
  }
  // Joined after the lock is released: a thread that listed itself may still be finishing and
  // needs no lock to do so.
  for (std::thread& thread : ended) thread.join();
}

void HostSimulator::ServeConnection(OwnedDescriptor connection, Script script) {
  Conversation conversation = Converse(connection, script);
  {
    // Closed only once Stop can no longer reach it, so that Stop never
    // shuts down a descriptor number given to another conversation.
    std::lock_guard lock(mutex_);
    RemoveActiveConnection(connection.get());
    connection.Reset();
  }
  // Record runs before the slot is freed, so the observer has been called for a conversation
  // before its slot counts as free.
  Record(std::move(conversation));
  {
    std::lock_guard lock(mutex_);
    --inProgress_;
    // Listed for JoinEndedConversations, which joins it on the serving thread's next turn.
    endedThreads_.push_back(std::this_thread::get_id());
  }
  changed_.notify_all();
}

Script HostSimulator::NextScript() {
  std::lock_guard lock(mutex_);
  // An empty queue gives a copy of the default script, so every connection without a queued script
  // plays the same one.
  if (queued_.empty()) return defaultScript_;
  Script next = std::move(queued_.front());
  queued_.pop_front();
  return next;
}

Conversation HostSimulator::Converse(const OwnedDescriptor& connection,
                                     const Script& script) {
  Conversation conversation;
  // Wall clock for the console's start time; the steady clock below times the handshake.
  conversation.started = std::chrono::system_clock::now();
  const auto handshakeStarted = Clock::now();
  SetIoTimeouts(connection.get());
  std::unique_ptr<SSL, ConnectionFree> tls(SSL_new(context_.get()));
  // No BIO when SSL_new failed. Either way the conversation comes back with handshakeCompleted
  // false.
  BIO* bio = tls ? bioMethod_.NewBio(connection.get()) : nullptr;
  if (bio != nullptr) {
    // One BIO both reads and writes; the SSL object takes it and frees it with itself.
    SSL_set_bio(tls.get(), bio, bio);
    if (SSL_accept(tls.get()) == 1) {
      conversation.handshakeCompleted = true;
      // Recorded so a test can tell a resumed handshake from a full one.
      conversation.resumed = SSL_session_reused(tls.get()) == 1;
      if (const char* name =
              SSL_get_servername(tls.get(), TLSEXT_NAMETYPE_host_name)) {
        conversation.serverName = name;
      }
      conversation.stepTimes.push_back(
          {"handshake", std::chrono::duration_cast<std::chrono::milliseconds>(
                            Clock::now() - handshakeStarted)});
      // Set only after the handshake, so notes and outcomes can be told only while the script
      // plays.
      servedConversation = &conversation;
      Dialogue dialogue(tls.get(), connection.get(), stopEvent_.get(),
                        conversation, split_);
      switch (dialogue.Play(script)) {
        case Ending::kClean:
          dialogue.CloseCleanly();
          break;
        case Ending::kAbrupt:
          // The reset goes out when ServeConnection closes the descriptor.
          ResetOnClose(connection.get());
          break;
        case Ending::kBroken:
          // A broken connection is closed without a close notification or a reset.
          break;
      }
    }
  }
  servedConversation = nullptr;
  // The SSL object is freed here, while the descriptor stays open until ServeConnection closes it.
  tls.reset();
  // Clears this thread's OpenSSL errors so a failed handshake leaves nothing for the thread's next
  // calls.
  ERR_clear_error();
  return conversation;
}

bool NoteConversation(std::string line) {
  if (servedConversation == nullptr) return false;
  servedConversation->notes.push_back(std::move(line));
  return true;
}

bool TellConversationOutcome(std::string outcome) {
  if (servedConversation == nullptr) return false;
  servedConversation->outcome = std::move(outcome);
  return true;
}

void HostSimulator::Record(Conversation conversation) {
  {
    std::lock_guard lock(mutex_);
    ++finishedCount_;
    // With keepRecords_ off, only the count grows, so long runs do not keep every conversation.
    if (keepRecords_) conversations_.push_back(conversation);
  }
  changed_.notify_all();
  // Called on the conversation's own thread without the lock, so observers of concurrent
  // conversations may run at once.
  if (observer_) observer_(conversation);
}

void HostSimulator::SetAwaitingConnection(bool awaiting) {
  {
    std::lock_guard lock(mutex_);
    awaitingConnection_ = awaiting;
  }
  changed_.notify_all();
}

bool HostSimulator::ConnectionPending() const {
  pollfd listener{listener_.get(), POLLIN, 0};
  // Zero timeout: only asks whether a connection is waiting in the backlog.
  return poll(&listener, 1, 0) > 0;
}

void HostSimulator::AddActiveConnection(int connection) {
  // Called from Serve with mutex_ held.
  activeConnections_.push_back(connection);
  // A connection accepted while Stop ran is ended before it starts.
  if (stopping_) ::shutdown(connection, SHUT_RDWR);
}

void HostSimulator::RemoveActiveConnection(int connection) {
  std::erase(activeConnections_, connection);
}

}  // namespace qorcat::hostsim
