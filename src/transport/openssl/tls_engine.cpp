// The TLS client session on OpenSSL.
#include "transport/tls_engine.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "platform/call_length.h"
#include "transport/openssl/session_cache.h"
#include "transport/openssl/socket_bio.h"
#include "transport/openssl/spki_digest.h"
#include "transport/server_name.h"

namespace qorcat::transport {
namespace {

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct ConnectionFree {
  void operator()(SSL* connection) const { SSL_free(connection); }
};

// Offered when TLS 1.0 and 1.1 hosts are accepted: every AES-GCM and
// ChaCha20 suite first, then the AES-CBC-SHA suites a host of that era
// picks, with ECDHE-RSA, DHE-RSA and RSA key exchange. TLS 1.3's own suites
// are not affected by this list.
constexpr char kLegacyHostCiphers[] =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:RSA+AESGCM:"
    "ECDHE-RSA-AES256-SHA:ECDHE-RSA-AES128-SHA:"
    "DHE-RSA-AES256-SHA:DHE-RSA-AES128-SHA:"
    "AES256-SHA:AES128-SHA:"
    "!aNULL:!PSK:!SRP:!DSS";

int ProtocolVersion(TlsVersion version) {
  switch (version) {
    case TlsVersion::kTls10:
      return TLS1_VERSION;
    case TlsVersion::kTls11:
      return TLS1_1_VERSION;
    case TlsVersion::kTls12:
      return TLS1_2_VERSION;
    case TlsVersion::kTls13:
      return TLS1_3_VERSION;
  }
  return TLS1_3_VERSION;
}

// From the oldest accepted version up to the newest OpenSSL has. For TLS
// 1.0 and 1.1 hosts the security level goes down to 0, which is what lets
// their MD5+SHA-1 signatures, SHA-1 certificates and 1024-bit keys
// through; from TLS 1.2 on, the system's level stays.
bool ApplyProtocolPolicy(SSL_CTX* context, TlsVersion minimum) {
  if (SSL_CTX_set_min_proto_version(context, ProtocolVersion(minimum)) != 1 ||
      SSL_CTX_set_max_proto_version(context, 0) != 1) {
    return false;
  }
  if (!AcceptsLegacyHosts(minimum)) return true;
  SSL_CTX_set_security_level(context, 0);
  return SSL_CTX_set_cipher_list(context, kLegacyHostCiphers) == 1;
}

// The reason, in the words the trace uses, for a verification error.
const char* ChainRefusalText(long error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "not yet valid";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return "unknown issuer";
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return "name";
    case X509_V_ERR_APPLICATION_VERIFICATION:
      return "pin";
    case X509_V_ERR_INVALID_PURPOSE:
      return "usage";
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
      return "weak key";
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return "weak signature";
    default:
      return "refused";
  }
}

// What the host's certificate is judged by during the handshake.
struct HostTrust {
  // The chain (and the expected name) against the CA file.
  bool verifyChain = false;
  // Empty: any key.
  std::vector<SpkiPin> pins;
};

bool MatchesAPin(const X509* certificate, const std::vector<SpkiPin>& pins) {
  SpkiPin digest{};
  return certificate != nullptr && SpkiDigest(certificate, digest) &&
         std::find(pins.begin(), pins.end(), digest) != pins.end();
}

// Takes the place of OpenSSL's own check of the host's certificate, during
// the handshake, so that a refusal ends the handshake with an alert before
// anything is written: the chain and the name against the CA file when one
// is set, then the host's own key against the pins when there are any.
int CheckHostCertificate(X509_STORE_CTX* store, void* argument) {
  const auto& trust = *static_cast<const HostTrust*>(argument);
  if (trust.verifyChain && X509_verify_cert(store) != 1) return 0;
  if (trust.pins.empty() ||
      MatchesAPin(X509_STORE_CTX_get0_cert(store), trust.pins)) {
    return 1;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// Sends the expected name as SNI when it is a DNS name, and, when the
// chain is verified, makes the verification check that name or address.
bool ApplyExpectedName(SSL* connection, const ExpectedName& expected,
                       bool verifyChain) {
  if (!expected.isAddress &&
      SSL_set_tlsext_host_name(connection, expected.text.c_str()) != 1) {
    return false;
  }
  if (!verifyChain) return true;
  X509_VERIFY_PARAM* param = SSL_get0_param(connection);
  return expected.isAddress
             ? X509_VERIFY_PARAM_set1_ip_asc(param, expected.text.c_str()) == 1
             : X509_VERIFY_PARAM_set1_host(param, expected.text.c_str(),
                                           expected.text.size()) == 1;
}

}  // namespace

// Members are released in reverse order: the connection (and with it its
// BIO), then the context, then the BIO method and the socket it reads.
struct TlsSession::State {
  BoundedSocket socket;
  SocketBioMethod bioMethod;
  // Read by the context's certificate check, so it outlives the context.
  HostTrust trust;
  std::unique_ptr<SSL_CTX, ContextFree> context;
  std::unique_ptr<SSL, ConnectionFree> connection;
  // Set when the handshake did not complete or the session was given up:
  // nothing more goes over the connection.
  bool broken = false;
  // The key a session may be kept under; empty when none may.
  std::string reuseKey;
  bool offered = false;
  bool resumed = false;
};

namespace {

// Offers the session kept for the key, if any: true when one was offered.
bool OfferKeptSession(SSL* connection, const std::string& key) {
  SSL_SESSION* kept = FindResumableSession(key);
  if (kept == nullptr) return false;
  const bool offered = SSL_set_session(connection, kept) == 1;
  SSL_SESSION_free(kept);  // The connection holds its own reference.
  return offered;
}

}  // namespace

TlsSession::TlsSession() noexcept = default;

TlsSession::~TlsSession() {
  if (!state_) return;
  if (state_->connection && !state_->broken) {
    // The close notification gets the time of a short step; a host that
    // takes none keeps nothing waiting.
    state_->socket.deadline = platform::DeadlineIn(0);
    SSL_shutdown(state_->connection.get());
  }
  state_.reset();
  // Leave no error of the session in the calling thread's queue, where a
  // host program that uses OpenSSL itself would find it. (OpenSSL's own
  // handshake has already cleared that queue, so there is nothing of the
  // caller's left to keep.)
  ERR_clear_error();
}

void TlsSession::Start(platform::SocketHandle socket, const char* hostAddress,
                       const ExchangeSettings& settings,
                       platform::Deadline handshakeEnds,
                       const SessionKey* reuse) {
  state_.reset(new (std::nothrow) State);
  if (!state_) return;
  state_->socket = {socket, handshakeEnds};
  OPENSSL_init_ssl(
      OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
      nullptr);

  // The default client method negotiates the newest protocol version both
  // sides allow, within the range the policy sets.
  state_->context.reset(SSL_CTX_new(TLS_client_method()));
  SSL_CTX* context = state_->context.get();
  if (context == nullptr ||
      !ApplyProtocolPolicy(context, settings.tlsMinimum)) {
    state_->context.reset();
    return;
  }
  HostTrust& trust = state_->trust;
  trust.verifyChain = !settings.caFile.empty();
  trust.pins = settings.pins;
  if (trust.verifyChain || !trust.pins.empty()) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, CheckHostCertificate, &trust);
  }
  // Without its trust anchors the session is not started at all, so
  // nothing can be sent to an unverified host.
  if (trust.verifyChain &&
      SSL_CTX_load_verify_locations(context, settings.caFile.c_str(),
                                    nullptr) != 1) {
    return;
  }

  state_->connection.reset(SSL_new(context));
  SSL* connection = state_->connection.get();
  if (connection == nullptr) return;
  if (!ApplyExpectedName(connection,
                         ExpectedServerName(settings.serverName, hostAddress),
                         trust.verifyChain)) {
    state_->connection.reset();
    return;
  }
  BIO* bio = state_->bioMethod.NewBio(state_->socket);
  if (bio == nullptr) {
    state_->connection.reset();
    return;
  }
  SSL_set_bio(connection, bio, bio);  // The connection now owns the BIO.
  if (reuse != nullptr) {
    state_->reuseKey = reuse->Text();
    state_->offered = OfferKeptSession(connection, state_->reuseKey);
  }
  // A handshake that failed or ran out of time is never resumed by a
  // later read.
  state_->broken = SSL_connect(connection) != 1;
  state_->resumed = !state_->broken && SSL_session_reused(connection) == 1;
  // A session the host did not take is not offered again.
  if (state_->offered && !state_->resumed) {
    DropResumableSession(state_->reuseKey);
  }
}

bool TlsSession::Resumed() const { return state_ && state_->resumed; }

bool TlsSession::ResumptionFailed() const {
  return state_ && state_->offered && state_->broken;
}

void TlsSession::KeepForReuse() {
  if (!state_ || !state_->connection || state_->broken ||
      state_->reuseKey.empty()) {
    return;
  }
  KeepResumableSession(state_->reuseKey,
                       SSL_get0_session(state_->connection.get()));
}

int TlsSession::Read(std::span<std::uint8_t> into,
                     platform::Deadline deadline) {
  if (!state_ || !state_->connection || state_->broken) return -1;
  state_->socket.deadline = deadline;
  SSL* connection = state_->connection.get();
  const int read =
      SSL_read(connection, into.data(), platform::CallLength(into.size()));
  if (read > 0) return read;
  switch (SSL_get_error(connection, read)) {
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return -1;  // Out of time; what arrived of a record is kept.
    default:
      state_->broken = true;
      return read < 0 ? -1 : 0;
  }
}

int TlsSession::Write(std::span<const std::uint8_t> bytes,
                      platform::Deadline deadline) {
  if (!state_ || !state_->connection || state_->broken) return -1;
  state_->socket.deadline = deadline;
  const int written = SSL_write(state_->connection.get(), bytes.data(),
                                platform::CallLength(bytes.size()));
  if (written > 0) return written;
  state_->broken = true;
  return -1;
}

void TlsSession::Abandon() noexcept {
  if (state_) state_->broken = true;
}

void TlsSession::DescribeProtocol(TlsName& protocol, TlsName& cipher) const {
  SetTlsName(protocol, "");
  SetTlsName(cipher, "");
  if (!state_ || !state_->connection) return;
  const SSL* connection = state_->connection.get();
  if (!SSL_is_init_finished(connection)) return;
  SetTlsName(protocol, SSL_get_version(connection));
  if (const char* name = SSL_get_cipher_name(connection); name != nullptr) {
    SetTlsName(cipher, name);
  }
}

// Only a certificate that was checked (a CA file or pins are set) can have
// been refused.
void TlsSession::DescribeChainRefusal(TlsName& reason) const {
  SetTlsName(reason, "");
  if (!state_ || !state_->connection) return;
  const SSL* connection = state_->connection.get();
  if ((SSL_get_verify_mode(connection) & SSL_VERIFY_PEER) == 0) return;
  const long error = SSL_get_verify_result(connection);
  if (error != X509_V_OK) SetTlsName(reason, ChainRefusalText(error));
}

}  // namespace qorcat::transport
