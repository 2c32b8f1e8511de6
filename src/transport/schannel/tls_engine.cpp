// The TLS client session on Windows' Schannel (SSPI). Schannel only turns
// bytes into records and back; every byte goes through the platform's
// socket calls, so the socket's time-outs bound every wait.
#include "transport/tls_engine.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "transport/schannel/chain_engine.h"
#include "transport/schannel/handles.h"
#include "transport/schannel/host_chain.h"
#include "transport/schannel/kept_credentials.h"
#include "transport/schannel/key_pin.h"
#include "transport/schannel/record_buffers.h"
#include "transport/server_name.h"

namespace qorcat::transport {
namespace {

// Every version from the oldest accepted up to TLS 1.2, and SSL 3.0 too
// when TLS 1.0 is accepted, so that a host speaking only SSL 3.0 is reached
// where Windows still permits it; the system's own protocol policy has the
// last word. Schannel negotiates the newest version both sides allow. TLS
// 1.3 stays off: these credentials cannot carry it, Wine 8's Schannel
// never offers it, and the close_notify check in ReadRecord relies on the
// record types that TLS 1.3 hides.
DWORD EnabledProtocols(TlsVersion minimum) {
  DWORD protocols = SP_PROT_TLS1_2_CLIENT;
  if (minimum <= TlsVersion::kTls11) protocols |= SP_PROT_TLS1_1_CLIENT;
  if (minimum <= TlsVersion::kTls10) {
    protocols |= SP_PROT_TLS1_0_CLIENT | SP_PROT_SSL3_CLIENT;
  }
  return protocols;
}
// Schannel is told not to validate the host itself (the chain engine
// restricted to the CA file does, after every handshake, when a CA file is
// set) and not to offer a client certificate of its own.
constexpr DWORD kCredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
constexpr ULONG kContextRequest =
    ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
    ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
    ISC_REQ_MANUAL_CRED_VALIDATION;
// Handshake calls that may follow each other without new bytes from the
// host, and records without application bytes one Read accepts, before
// the session is given up as broken.
constexpr int kMaxCallsWithoutNewBytes = 32;
constexpr int kMaxRecordsWithoutData = 32;
// Room for the expected name as the session keeps it (a DNS name has at
// most 253 characters), zero included.
constexpr std::size_t kExpectedNameSize = 256;
// The content type of an alert record (the first header byte).
constexpr std::uint8_t kAlertRecordType = 21;

bool SendAll(platform::SocketHandle socket, std::span<const std::uint8_t> bytes,
             platform::Deadline deadline) {
  while (!bytes.empty()) {
    const int sent = platform::SendSomeBy(socket, bytes, deadline);
    if (sent <= 0) return false;
    bytes =
        bytes.subspan(std::min(static_cast<std::size_t>(sent), bytes.size()));
  }
  return true;
}

// Sends a token Schannel allocated (if any) and frees it.
bool SendToken(platform::SocketHandle socket, const SecBuffer& token,
               platform::Deadline deadline) {
  const ContextBuffer owned(token.pvBuffer);
  if (token.pvBuffer == nullptr || token.cbBuffer == 0) return true;
  return SendAll(
      socket,
      {static_cast<const std::uint8_t*>(token.pvBuffer), token.cbBuffer},
      deadline);
}

const SecBuffer* FindBuffer(std::span<const SecBuffer> buffers,
                            unsigned long type) {
  for (const SecBuffer& buffer : buffers) {
    if (buffer.BufferType == type) return &buffer;
  }
  return nullptr;
}

bool AcquireCredentials(CredentialsHandle& credentials, TlsVersion minimum) {
  SCHANNEL_CRED settings{};
  settings.dwVersion = SCHANNEL_CRED_VERSION;
  settings.grbitEnabledProtocols = EnabledProtocols(minimum);
  settings.dwFlags = kCredentialFlags;
  char package[] = UNISP_NAME_A;
  TimeStamp expiry{};
  if (AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                &settings, nullptr, nullptr, credentials.get(),
                                &expiry) != SEC_E_OK) {
    return false;
  }
  credentials.MarkAcquired();
  return true;
}

// The whole session; TlsSession::State is this type under the name the
// header declares.
struct SessionState {
  enum class Phase { kFailed, kOpen, kClosedByHost };

  SessionState(platform::SocketHandle connected, const ExpectedName& name,
               TlsVersion oldest) noexcept
      : socket(connected), minimum(oldest), nameIsAddress(name.isAddress) {
    // A longer name is cut, and then names no certificate's host.
    std::snprintf(expectedName.data(), expectedName.size(), "%s",
                  name.text.c_str());
  }

  // Schannel's target name: the expected name when it is a DNS name, which
  // then goes out as SNI; none for an address, which some Schannel
  // implementations would otherwise send as SNI.
  char* TargetName() noexcept {
    return nameIsAddress ? nullptr : expectedName.data();
  }

  platform::SocketHandle socket;
  // Every receive and send of the current step ends here.
  platform::Deadline deadline{};
  // The last receive found nothing before the deadline; what had arrived
  // of a record is still in `received`.
  bool timedOut = false;
  // What every completed handshake is judged by: the name (or address)
  // the certificate must carry, the chain engine of the CA file (none: no
  // check), the oldest version accepted, which sets the strength asked
  // for, and the pins (none: any key).
  std::array<char, kExpectedNameSize> expectedName{};
  TlsVersion minimum;
  bool nameIsAddress;
  std::shared_ptr<const CaChainEngine> caEngine;
  std::vector<SpkiPin> pins;
  // The judgement of the last handshake's host.
  ChainVerdict verdict = ChainVerdict::kTrusted;
  Phase phase = Phase::kFailed;
  // Declared before the context, so the context is deleted first. Shared
  // with the kept credentials when sessions are reused.
  std::shared_ptr<CredentialsHandle> credentials;
  // The key the credentials are kept under when the conversation
  // completes; empty when sessions are not reused.
  std::string reuseKey;
  bool completed = false;
  SecurityContextHandle context;
  // Largest plaintext one record of Write carries, and the record's
  // header and trailer sizes.
  std::size_t maxMessage = 0;
  SecPkgContext_StreamSizes sizes{};
  ReceivedCiphertext received;
  PendingPlaintext pending;
  std::array<std::uint8_t, kMaxRecordSize> outgoing{};
};

// Receives what the socket has into the free part of the buffer. False on
// failure, time-out, the host's end of the stream, a full buffer, or bytes
// that cannot start a TLS record.
bool ReceiveMore(SessionState& state) {
  if (state.received.full()) return false;
  const int got = platform::ReceiveSomeBy(
      state.socket, state.received.unfilled(), state.deadline);
  state.timedOut = got < 0 && platform::MillisecondsLeft(state.deadline) == 0;
  if (got <= 0) return false;
  state.received.Grow(static_cast<std::size_t>(got));
  return !state.received.StartsWithImpossibleRecord();
}

// The first handshake call: creates the context and sends the hello.
SECURITY_STATUS StartHandshake(SessionState& state) {
  SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output};
  ULONG attributes = 0;
  const SECURITY_STATUS status = InitializeSecurityContextA(
      state.credentials->get(), nullptr, state.TargetName(), kContextRequest, 0,
      0, nullptr, 0, state.context.get(), &outputs, &attributes, nullptr);
  if (status >= 0) state.context.MarkCreated();
  const bool sent = SendToken(state.socket, output, state.deadline);
  return status >= 0 && !sent ? SEC_E_INTERNAL_ERROR : status;
}

// One later handshake call over the received bytes: sends what Schannel
// answers (an alert too, when it fails) and keeps only the bytes it did
// not consume.
SECURITY_STATUS ContinueHandshake(SessionState& state) {
  const std::span<std::uint8_t> filled = state.received.filled();
  SecBuffer inputs[2] = {{static_cast<unsigned long>(filled.size()),
                          SECBUFFER_TOKEN, filled.data()},
                         {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc input{SECBUFFER_VERSION, 2, inputs};
  SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output};
  ULONG attributes = 0;
  const SECURITY_STATUS status = InitializeSecurityContextA(
      state.credentials->get(), state.context.get(), state.TargetName(),
      kContextRequest, 0, 0, &input, 0, state.context.get(), &outputs,
      &attributes, nullptr);
  const bool sent = SendToken(state.socket, output, state.deadline);
  if (status == SEC_E_INCOMPLETE_MESSAGE ||
      status == SEC_I_INCOMPLETE_CREDENTIALS) {
    return status;  // Nothing consumed: the same bytes go in again.
  }
  if (status < 0) return status;
  if (!sent) return SEC_E_INTERNAL_ERROR;
  if (inputs[1].BufferType != SECBUFFER_EXTRA) {
    state.received.Clear();
  } else if (!state.received.KeepLast(inputs[1].cbBuffer)) {
    return SEC_E_INTERNAL_ERROR;
  }
  return status;
}

bool NeedsMoreHandshake(SECURITY_STATUS status) {
  return status == SEC_I_CONTINUE_NEEDED ||
         status == SEC_E_INCOMPLETE_MESSAGE ||
         status == SEC_I_INCOMPLETE_CREDENTIALS;
}

// Runs handshake calls until Schannel reports the context complete (true)
// or fails (false). status is the outcome of the call made before.
bool FinishHandshake(SessionState& state, SECURITY_STATUS status) {
  int callsWithoutNewBytes = 0;
  while (NeedsMoreHandshake(status)) {
    const bool wantsBytes =
        status == SEC_E_INCOMPLETE_MESSAGE ||
        (status == SEC_I_CONTINUE_NEEDED && state.received.empty());
    if (wantsBytes) {
      if (!ReceiveMore(state)) return false;
      callsWithoutNewBytes = 0;
    } else if (++callsWithoutNewBytes > kMaxCallsWithoutNewBytes) {
      return false;
    }
    status = ContinueHandshake(state);
  }
  return status == SEC_E_OK;
}

bool ReadStreamSizes(SessionState& state) {
  SecPkgContext_StreamSizes& sizes = state.sizes;
  if (QueryContextAttributesA(state.context.get(), SECPKG_ATTR_STREAM_SIZES,
                              &sizes) != SEC_E_OK) {
    return false;
  }
  const std::size_t framing =
      static_cast<std::size_t>(sizes.cbHeader) + sizes.cbTrailer;
  if (framing >= kMaxRecordSize || sizes.cbMaximumMessage == 0) return false;
  state.maxMessage =
      std::min<std::size_t>(sizes.cbMaximumMessage, kMaxRecordSize - framing);
  return true;
}

// Whether the host of the handshake just completed passes: its chain and
// name against the CA file when one is set, then its key against the pins
// when there are any; always when neither is set. Nothing has been
// written to the host yet.
bool HostIsTrusted(SessionState& state) {
  if (!state.caEngine && state.pins.empty()) return true;
  PCCERT_CONTEXT remote = nullptr;
  if (QueryContextAttributesA(state.context.get(),
                              SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                              &remote) != SEC_E_OK) {
    return false;
  }
  const Certificate host(remote);
  if (state.caEngine) {
    state.verdict = JudgeHostCertificate(host.get(), state.expectedName.data(),
                                         *state.caEngine, state.minimum);
    if (state.verdict != ChainVerdict::kTrusted) return false;
  }
  if (!state.pins.empty() && !CarriesPinnedKey(host.get(), state.pins)) {
    state.verdict = ChainVerdict::kPin;
    return false;
  }
  return true;
}

// Hands the decrypted record to the caller (what does not fit is kept for
// the next Read) and keeps the ciphertext that followed the record.
// Returns the number of bytes handed over, or -1 when Schannel's buffers
// do not lie where they must.
int DeliverRecord(SessionState& state, std::span<const SecBuffer> buffers,
                  std::span<std::uint8_t> into) {
  std::span<const std::uint8_t> plaintext;
  if (const SecBuffer* data = FindBuffer(buffers, SECBUFFER_DATA)) {
    if (!state.received.Holds(data->pvBuffer, data->cbBuffer)) return -1;
    plaintext = {static_cast<const std::uint8_t*>(data->pvBuffer),
                 data->cbBuffer};
  }
  const std::size_t handed = std::min(into.size(), plaintext.size());
  std::copy_n(plaintext.begin(), handed, into.begin());
  if (!state.pending.Store(plaintext.subspan(handed))) return -1;

  const SecBuffer* extra = FindBuffer(buffers, SECBUFFER_EXTRA);
  if (extra == nullptr) {
    state.received.Clear();
  } else if (!state.received.KeepLast(extra->cbBuffer)) {
    return -1;
  }
  return static_cast<int>(handed);
}

// The host asks for a new handshake (or, under TLS 1.3, sends a message
// after it): the bytes after the record go back into the handshake, and
// the host is judged again as after the first one.
bool Renegotiate(SessionState& state, std::span<const SecBuffer> buffers) {
  const SecBuffer* extra = FindBuffer(buffers, SECBUFFER_EXTRA);
  if (extra == nullptr) {
    state.received.Clear();
  } else if (!state.received.KeepLast(extra->cbBuffer)) {
    return false;
  }
  return FinishHandshake(state, ContinueHandshake(state)) &&
         ReadStreamSizes(state) && HostIsTrusted(state);
}

// Whether the received bytes start with an alert record. Schannel on
// Windows reports the host's close_notify as SEC_I_CONTEXT_EXPIRED; Wine's
// reports SEC_E_OK and no bytes, so the record type is what tells it from
// an empty application record (under TLS 1.2, where it is not hidden).
bool StartsWithAlert(SessionState& state) {
  return !state.received.empty() &&
         state.received.filled()[0] == kAlertRecordType;
}

// Decrypts the record at the front of the received bytes, in place.
SECURITY_STATUS DecryptRecord(SessionState& state, SecBuffer (&buffers)[4]) {
  if (state.received.empty()) return SEC_E_INCOMPLETE_MESSAGE;
  const std::span<std::uint8_t> filled = state.received.filled();
  buffers[0] = {static_cast<unsigned long>(filled.size()), SECBUFFER_DATA,
                filled.data()};
  for (int i = 1; i < 4; ++i) buffers[i] = {0, SECBUFFER_EMPTY, nullptr};
  SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
  return DecryptMessage(state.context.get(), &message, 0, nullptr);
}

int EndedByHost(SessionState& state) {
  state.phase = SessionState::Phase::kClosedByHost;
  return 0;
}

// Reads until one record with application bytes has been decrypted: its
// byte count, 0 when the host closed the session, -1 on failure.
int ReadRecord(SessionState& state, std::span<std::uint8_t> into) {
  int recordsWithoutData = 0;
  for (;;) {
    SecBuffer buffers[4];
    const bool alert = StartsWithAlert(state);
    switch (DecryptRecord(state, buffers)) {
      case SEC_E_OK: {
        const int handed = DeliverRecord(state, buffers, into);
        if (handed != 0) return handed;
        if (alert) return EndedByHost(state);  // Wine's close_notify.
        break;
      }
      case SEC_I_CONTEXT_EXPIRED:
        return EndedByHost(state);
      case SEC_E_INCOMPLETE_MESSAGE:
        if (!ReceiveMore(state)) return -1;
        continue;
      case SEC_I_RENEGOTIATE:
        if (!Renegotiate(state, buffers)) {
          state.timedOut = false;  // A handshake cut short is not resumed.
          return -1;
        }
        break;
      default:
        return -1;
    }
    if (++recordsWithoutData > kMaxRecordsWithoutData) return -1;
  }
}

// Encrypts one record's worth of bytes in the outgoing buffer and sends it.
bool WriteRecord(SessionState& state, std::span<const std::uint8_t> chunk) {
  const std::size_t header = state.sizes.cbHeader;
  std::uint8_t* record = state.outgoing.data();
  std::copy(chunk.begin(), chunk.end(), record + header);
  SecBuffer buffers[4] = {
      {state.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
      {static_cast<unsigned long>(chunk.size()), SECBUFFER_DATA,
       record + header},
      {state.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
       record + header + chunk.size()},
      {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
  if (EncryptMessage(state.context.get(), 0, &message, 0) != SEC_E_OK) {
    return false;
  }
  const std::size_t length = static_cast<std::size_t>(buffers[0].cbBuffer) +
                             buffers[1].cbBuffer + buffers[2].cbBuffer;
  if (length > state.outgoing.size()) return false;
  return SendAll(state.socket, {record, length}, state.deadline);
}

bool WriteAll(SessionState& state, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk = std::min(bytes.size(), state.maxMessage);
    if (!WriteRecord(state, bytes.first(chunk))) return false;
    bytes = bytes.subspan(chunk);
  }
  return true;
}

// Best effort: tells the host the session ends (close_notify).
void SendCloseNotify(SessionState& state) {
  DWORD shutdown = SCHANNEL_SHUTDOWN;
  SecBuffer control{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
  SecBufferDesc controls{SECBUFFER_VERSION, 1, &control};
  if (ApplyControlToken(state.context.get(), &controls) != SEC_E_OK) return;
  SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output};
  ULONG attributes = 0;
  const SECURITY_STATUS status = InitializeSecurityContextA(
      state.credentials->get(), state.context.get(), state.TargetName(),
      kContextRequest, 0, 0, nullptr, 0, state.context.get(), &outputs,
      &attributes, nullptr);
  if (status >= 0) {
    SendToken(state.socket, output, state.deadline);
  } else {
    const ContextBuffer discarded(output.pvBuffer);
  }
}

const char* ProtocolName(DWORD protocol) {
  switch (protocol) {
    case SP_PROT_SSL3_CLIENT:
      return "SSLv3";
    case SP_PROT_TLS1_0_CLIENT:
      return "TLSv1";
    case SP_PROT_TLS1_1_CLIENT:
      return "TLSv1.1";
    case SP_PROT_TLS1_2_CLIENT:
      return "TLSv1.2";
    default:
      return "unknown protocol";
  }
}

const char* AlgorithmName(ALG_ID algorithm) {
  switch (algorithm) {
    case CALG_AES_128:
      return "AES-128";
    case CALG_AES_256:
      return "AES-256";
    case CALG_3DES:
      return "3DES";
    case CALG_RC4:
      return "RC4";
    case CALG_SHA1:
      return "SHA1";
    case CALG_SHA_256:
      return "SHA256";
    case CALG_SHA_384:
      return "SHA384";
    case CALG_MD5:
      return "MD5";
    case CALG_RSA_KEYX:
      return "RSA";
    case CALG_DH_EPHEM:
      return "DHE";
    case CALG_ECDH_EPHEM:
      return "ECDHE";
    default:
      return "?";
  }
}

}  // namespace

struct TlsSession::State : SessionState {
  using SessionState::SessionState;
};

TlsSession::TlsSession() noexcept = default;

TlsSession::~TlsSession() {
  if (!state_) return;
  if (state_->phase != State::Phase::kFailed) {
    // The close notification goes out only if the socket takes it at once.
    state_->deadline = platform::DeadlineIn(0);
    SendCloseNotify(*state_);
  }
  // A conversation that did not complete leaves nothing to resume.
  if (!state_->reuseKey.empty() && !state_->completed) {
    ForgetCredentials(state_->reuseKey);
  }
  state_.reset();  // Deletes the context, then frees the credentials.
}

void TlsSession::Start(platform::SocketHandle socket, const char* hostAddress,
                       const ExchangeSettings& settings,
                       platform::Deadline handshakeEnds,
                       const SessionKey* reuse) {
  const TlsVersion minimum = settings.tlsMinimum;
  state_.reset(new (std::nothrow) State(
      socket, ExpectedServerName(settings.serverName, hostAddress), minimum));
  if (!state_) return;
  State& state = *state_;
  state.deadline = handshakeEnds;
  state.pins = settings.pins;
  // Without its trust anchors the session is not started at all, so
  // nothing can be sent to an unverified host.
  if (!settings.caFile.empty()) {
    state.caEngine = ChainEngineFor(settings.caFile);
    if (!state.caEngine) return;
  }
  // A TLS 1.3 minimum leaves no protocol these credentials can offer.
  if (minimum > TlsVersion::kTls12) return;
  if (reuse != nullptr) {
    state.reuseKey = reuse->Text();
    state.credentials = KeptCredentials(state.reuseKey);
  }
  if (!state.credentials) {
    state.credentials = std::make_shared<CredentialsHandle>();
    if (!AcquireCredentials(*state.credentials, minimum)) return;
  }
  if (!FinishHandshake(state, StartHandshake(state)) ||
      !ReadStreamSizes(state) || !HostIsTrusted(state)) {
    return;
  }
  state.phase = State::Phase::kOpen;
}

int TlsSession::Read(std::span<std::uint8_t> into,
                     platform::Deadline deadline) {
  if (!state_ || state_->phase == State::Phase::kFailed) return -1;
  State& state = *state_;
  if (!state.pending.empty()) {
    return static_cast<int>(state.pending.TakeInto(into));
  }
  if (state.phase == State::Phase::kClosedByHost || into.empty()) return 0;
  state.deadline = deadline;
  state.timedOut = false;
  const int read = ReadRecord(state, into);
  if (read < 0 && !state.timedOut) state.phase = State::Phase::kFailed;
  return read;
}

int TlsSession::Write(std::span<const std::uint8_t> bytes,
                      platform::Deadline deadline) {
  if (!state_ || state_->phase != State::Phase::kOpen ||
      bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return -1;
  }
  state_->deadline = deadline;
  if (!WriteAll(*state_, bytes)) {
    state_->phase = State::Phase::kFailed;
    return -1;
  }
  return static_cast<int>(bytes.size());
}

// Schannel resumes by itself with kept credentials; a resumption it
// cannot make is a full handshake within the same one.
bool TlsSession::Resumed() const {
  if (!state_ || state_->phase == State::Phase::kFailed) return false;
  SecPkgContext_SessionInfo info{};
  return QueryContextAttributesA(state_->context.get(),
                                 SECPKG_ATTR_SESSION_INFO, &info) == SEC_E_OK &&
         (info.dwFlags & SSL_SESSION_RECONNECT) != 0;
}

bool TlsSession::ResumptionFailed() const { return false; }

void TlsSession::KeepForReuse() {
  if (!state_ || state_->reuseKey.empty() ||
      state_->phase == State::Phase::kFailed) {
    return;
  }
  KeepCredentials(state_->reuseKey, state_->credentials);
  state_->completed = true;
}

void TlsSession::Abandon() noexcept {
  if (state_) state_->phase = State::Phase::kFailed;
}

// Schannel names the cipher by its parts: key exchange, cipher and
// strength, hash.
void TlsSession::DescribeProtocol(TlsName& protocol, TlsName& cipher) const {
  SetTlsName(protocol, "");
  SetTlsName(cipher, "");
  if (!state_ || state_->phase == State::Phase::kFailed) return;
  SecPkgContext_ConnectionInfo info{};
  if (QueryContextAttributesA(state_->context.get(),
                              SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
    return;
  }
  SetTlsName(protocol, ProtocolName(info.dwProtocol));
  std::array<char, kTlsNameSize> text{};
  std::snprintf(text.data(), text.size(), "%s-%s(%lu)-%s",
                AlgorithmName(info.aiExch), AlgorithmName(info.aiCipher),
                static_cast<unsigned long>(info.dwCipherStrength),
                AlgorithmName(info.aiHash));
  SetTlsName(cipher, text.data());
}

void TlsSession::DescribeChainRefusal(TlsName& reason) const {
  SetTlsName(reason, "");
  if (state_ && state_->verdict != ChainVerdict::kTrusted) {
    SetTlsName(reason, ChainVerdictText(state_->verdict));
  }
}

}  // namespace qorcat::transport
