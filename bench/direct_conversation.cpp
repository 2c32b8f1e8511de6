/*
 * Runs a client conversation with the simulated host on plain OpenSSL over loopback, as the
 * baseline for the library. OverLoopbackTls owns the socket and TLS session and hands them to a
 * callback. DirectConversation passes one that waits the protocol pause; Converse then exchanges
 * the ready signal, request, response and trailer, and Confirmed reads the host's final
 * confirmation. Socket time-outs are reset before each step: short for the ready signal and the
 * confirmation, long for the response.
 */
#include "direct_conversation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "framing/control_bytes.h"
#include "qorcatssl.h"

namespace qorcat::bench {

void SetSocketTimeouts(int descriptor, int milliseconds) {
  timeval timeout{};
  timeout.tv_sec = milliseconds / 1000;
  // Splits milliseconds into seconds and microseconds, e.g. 1,500 ms gives 1 s and 500,000 µs.
  timeout.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

int OverLoopbackTls(int port, int timeoutMs,
                    const std::function<int(SSL*, int)>& converse) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  if (descriptor < 0) return QORCAT_NO_CONNECTION;
  SetSocketTimeouts(descriptor, timeoutMs);
  sockaddr_in host{};
  host.sin_family = AF_INET;
  host.sin_port = htons(static_cast<std::uint16_t>(port));
  host.sin_addr.s_addr = inet_addr("127.0.0.1");
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&host),
                sizeof host) != 0) {
    ::close(descriptor);
    return QORCAT_NO_CONNECTION;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* connection = SSL_new(context);
  SSL_set_fd(connection, descriptor);
  SSL_connect(connection);
  const int result = converse(connection, descriptor);
  SSL_shutdown(connection);
  SSL_free(connection);
  SSL_CTX_free(context);
  ::close(descriptor);
  // Clears the thread's OpenSSL error queue so errors from this session do not linger for the next
  // one.
  ERR_clear_error();
  return result;
}

namespace {

bool Confirmed(SSL* connection, int descriptor, bool withSignature,
               const transport::ExchangeTiming& timing) {
  using namespace framing;
  std::array<std::uint8_t, kSignatureConfirmationSize> confirmation{};
  SetSocketTimeouts(descriptor, timing.shortTimeoutMs);
  // The buffer is sized for the longer confirmation; only the size expected for this kind of
  // trailer is read.
  const int size = static_cast<int>(withSignature ? kSignatureConfirmationSize
                                                  : kConfirmationSize);
  if (SSL_read(connection, confirmation.data(), size) <= 0) return false;
  if (withSignature) {
    // With a signature, either the escape at its index or the signature confirmation byte at the
    // start is accepted.
    return confirmation[kSignatureConfirmationEscIndex] == kEsc ||
           confirmation[0] == kSignatureConfirmation;
  }
  return confirmation[kConfirmationEscIndex] == kEsc;
}

int Converse(SSL* connection, int descriptor,
             std::span<const std::uint8_t> request,
             std::span<const std::uint8_t> trailer,
             std::span<std::uint8_t, transport::kResponseSize> response,
             const transport::ExchangeTiming& timing) {
  SetSocketTimeouts(descriptor, timing.shortTimeoutMs);
  std::array<std::uint8_t, 5> ready{};
  if (SSL_read(connection, ready.data(), ready.size()) <= 0 ||
      ready[1] != framing::kEnq) {
    return QORCAT_NO_READY_SIGNAL;
  }
  SSL_write(connection, request.data(), static_cast<int>(request.size()));
  SetSocketTimeouts(descriptor, timing.longTimeoutMs);
  if (SSL_read(connection, response.data(), response.size()) <= 0) {
    return QORCAT_INCOMPLETE;
  }
  const auto sent =
      trailer.empty() ? std::span<const std::uint8_t>(framing::kAcknowledgement)
                      : trailer;
  if (SSL_write(connection, sent.data(), static_cast<int>(sent.size())) <= 0) {
    return QORCAT_INCOMPLETE;
  }
  return Confirmed(connection, descriptor, !trailer.empty(), timing)
             ? QORCAT_OK
             : QORCAT_INCOMPLETE;
}

}  // namespace

int DirectConversation(
    int port, std::span<const std::uint8_t> request,
    std::span<const std::uint8_t> trailer,
    std::span<std::uint8_t, transport::kResponseSize> response,
    const transport::ExchangeTiming& timing) {
  return OverLoopbackTls(
      port, timing.longTimeoutMs, [&](SSL* connection, int descriptor) {
        // The pause comes after the TLS handshake and before the ready signal is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(timing.pauseMs));
        return Converse(connection, descriptor, request, trailer, response,
                        timing);
      });
}

}  // namespace qorcat::bench
