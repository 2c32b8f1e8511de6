// The TLS client session on OpenSSL.
#include "transport/tls_engine.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <new>

#include "platform/call_length.h"
#include "transport/openssl/socket_bio.h"

namespace qorcat::transport {
namespace {

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct ConnectionFree {
  void operator()(SSL* connection) const { SSL_free(connection); }
};

}  // namespace

// Members are released in reverse order: the connection (and with it its
// BIO), then the context, then the BIO method.
struct TlsSession::State {
  SocketBioMethod bioMethod;
  std::unique_ptr<SSL_CTX, ContextFree> context;
  std::unique_ptr<SSL, ConnectionFree> connection;
};

TlsSession::TlsSession() noexcept = default;

TlsSession::~TlsSession() {
  if (!state_) return;
  if (state_->connection) SSL_shutdown(state_->connection.get());
  state_.reset();
  // Leave no error of the session in the calling thread's queue, where a
  // host program that uses OpenSSL itself would find it. (OpenSSL's own
  // handshake has already cleared that queue, so there is nothing of the
  // caller's left to keep.)
  ERR_clear_error();
}

void TlsSession::Start(platform::SocketHandle socket, const char* hostAddress,
                       const std::string& caFile) {
  state_.reset(new (std::nothrow) State);
  if (!state_) return;
  OPENSSL_init_ssl(
      OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
      nullptr);

  // The default client method negotiates the newest protocol version both
  // sides allow, within the system's configured range.
  state_->context.reset(SSL_CTX_new(TLS_client_method()));
  SSL_CTX* context = state_->context.get();
  if (context == nullptr) return;
  const bool verify = !caFile.empty();
  if (verify) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // Without its trust anchors the session is not started at all, so
    // nothing can be sent to an unverified host.
    if (SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
      return;
    }
  }

  state_->connection.reset(SSL_new(context));
  SSL* connection = state_->connection.get();
  if (connection == nullptr) return;
  if (verify && (hostAddress == nullptr ||
                 X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection),
                                               hostAddress) != 1)) {
    state_->connection.reset();
    return;
  }
  BIO* bio = state_->bioMethod.NewBio(socket);
  if (bio == nullptr) {
    state_->connection.reset();
    return;
  }
  SSL_set_bio(connection, bio, bio);  // The connection now owns the BIO.
  SSL_connect(connection);
}

int TlsSession::Read(std::span<std::uint8_t> into) {
  if (!state_ || !state_->connection) return -1;
  return SSL_read(state_->connection.get(), into.data(),
                  platform::CallLength(into.size()));
}

int TlsSession::Write(std::span<const std::uint8_t> bytes) {
  if (!state_ || !state_->connection) return -1;
  return SSL_write(state_->connection.get(), bytes.data(),
                   platform::CallLength(bytes.size()));
}

}  // namespace qorcat::transport
