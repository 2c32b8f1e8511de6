#include "simulator_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

bool Connect(Descriptor& socket, const std::string& address, int port) {
  socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket.fd < 0) return false;
  const timeval wait{kProbeWaitSeconds, 0};
  setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  return inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1 &&
         connect(socket.fd, reinterpret_cast<const sockaddr*>(&peer),
                 sizeof peer) == 0;
}

std::string CommonName(SSL* connection) {
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      SSL_get1_peer_certificate(connection), X509_free);
  if (!certificate) return {};
  std::array<char, 256> name{};
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()),
                                NID_commonName, name.data(),
                                static_cast<int>(name.size())) < 0) {
    return {};
  }
  return name.data();
}

}  // namespace

HostKind ProbeHostKind(const std::string& address, int port) {
  Descriptor socket;
  if (!Connect(socket, address, port)) return HostKind::kUnreachable;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
      SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return HostKind::kUnreachable;
  // Through the library's own socket BIO: a host that hangs up cannot
  // raise SIGPIPE.
  const transport::SocketBioMethod bioMethod;
  std::unique_ptr<SSL, decltype(&SSL_free)> connection(SSL_new(context.get()),
                                                       SSL_free);
  BIO* bio = connection ? bioMethod.NewBio(socket.fd) : nullptr;
  if (bio == nullptr) return HostKind::kUnreachable;
  SSL_set_bio(connection.get(), bio, bio);
  if (SSL_connect(connection.get()) != 1) {
    ERR_clear_error();
    return HostKind::kUnreachable;
  }
  const bool simulator = CommonName(connection.get()) == kSimulatorCommonName;
  ERR_clear_error();
  return simulator ? HostKind::kSimulator : HostKind::kOther;
}

}  // namespace qorcat::cli
