/*
 * Opens a TCP connection to a numeric address, runs a TLS client handshake that checks no
 * certificate, and reads the peer certificate before hanging up. Handshake is shared by
 * ProbeHostKind, which compares the certificate's common name with kSimulatorCommonName, and
 * LookAtCertificate, which returns its subject, issuer and expiry as text. Each caller declares
 * its Descriptor before the connection, so the SSL object is freed before the socket is closed.
 */
#include "simulator_probe.h"

#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "transport/openssl/socket_bio.h"

namespace qorcat::cli {
namespace {

constexpr int kProbeWaitSeconds = 5;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// address is an IPv4 or IPv6 literal: no name is resolved here.
bool Connect(Descriptor& socket, const std::string& address, int port) {
  addrinfo hints{};
  // AI_NUMERICHOST makes getaddrinfo refuse names instead of resolving them, and only the first
  // address it returns is tried.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints,
                  &found) != 0) {
    return false;
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found,
                                                                 freeaddrinfo);
  socket.fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket.fd < 0) return false;
  // Five-second receive and send timeouts bound each read and write of the handshake that follows.
  const timeval wait{kProbeWaitSeconds, 0};
  setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  return connect(socket.fd, found->ai_addr, found->ai_addrlen) == 0;
}

using Connection = std::unique_ptr<SSL, decltype(&SSL_free)>;

// A completed handshake with address:port, nothing checked; null when
// there is none.
Connection Handshake(Descriptor& socket, const std::string& address, int port) {
  Connection none(nullptr, SSL_free);
  if (!Connect(socket, address, port)) return none;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
      SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  // SSL_new takes its own reference to the context, so freeing the context on return leaves the
  // connection usable.
  if (!context) return none;
  // Through the library's own socket BIO: a host that hangs up cannot
  // raise SIGPIPE.
  static const transport::SocketBioMethod bioMethod;
  Connection connection(SSL_new(context.get()), SSL_free);
  BIO* bio = connection ? bioMethod.NewBio(socket.fd) : nullptr;
  if (bio == nullptr) return none;
  // One BIO serves both reading and writing; the SSL object owns it from here.
  SSL_set_bio(connection.get(), bio, bio);
  if (SSL_connect(connection.get()) != 1) {
    // Clears OpenSSL's error queue, so a failed handshake leaves nothing for later calls to find.
    ERR_clear_error();
    return none;
  }
  return connection;
}

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Certificate PeerCertificate(SSL* connection) {
  return Certificate(SSL_get1_peer_certificate(connection), X509_free);
}

std::string CommonName(SSL* connection) {
  const Certificate certificate = PeerCertificate(connection);
  if (!certificate) return {};
  // X509_NAME_get_text_by_NID returns -1 when the subject has no common name; a longer name is cut
  // to fit the 256 bytes.
  std::array<char, 256> name{};
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()),
                                NID_commonName, name.data(),
                                static_cast<int>(name.size())) < 0) {
    return {};
  }
  return name.data();
}

std::string NameText(const X509_NAME* name) {
  std::array<char, 512> text{};
  X509_NAME_oneline(name, text.data(), static_cast<int>(text.size()));
  return text.data();
}

std::string TimeText(const ASN1_TIME* time) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out || ASN1_TIME_print(out.get(), time) != 1) return {};
  std::array<char, 64> text{};
  // At most 63 bytes are read, and the string is built from the count read.
  const int read =
      BIO_read(out.get(), text.data(), static_cast<int>(text.size() - 1));
  return read > 0 ? std::string(text.data(), static_cast<std::size_t>(read))
                  : std::string();
}

}  // namespace

HostKind ProbeHostKind(const std::string& address, int port) {
  Descriptor socket;
  const Connection connection = Handshake(socket, address, port);
  if (!connection) return HostKind::kUnreachable;
  const bool simulator = CommonName(connection.get()) == kSimulatorCommonName;
  ERR_clear_error();
  return simulator ? HostKind::kSimulator : HostKind::kOther;
}

CertificateFacts LookAtCertificate(const std::string& address, int port) {
  Descriptor socket;
  const Connection connection = Handshake(socket, address, port);
  if (!connection) return {};
  const Certificate certificate = PeerCertificate(connection.get());
  ERR_clear_error();
  if (!certificate) return {};
  return {true, NameText(X509_get_subject_name(certificate.get())),
          NameText(X509_get_issuer_name(certificate.get())),
          TimeText(X509_get0_notAfter(certificate.get()))};
}

}  // namespace qorcat::cli
