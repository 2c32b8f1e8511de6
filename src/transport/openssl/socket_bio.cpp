#include "transport/openssl/socket_bio.h"

#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace qorcat::transport {
namespace {

// A fixed type number outside the range OpenSSL uses for its own BIOs.
// BIO_get_new_index is not used because its supply of numbers is
// process-wide and small, and a method is made for every conversation.
constexpr int kSocketBioType = 0x7F | BIO_TYPE_SOURCE_SINK;

platform::SocketHandle SocketOf(BIO* bio) {
  return reinterpret_cast<platform::SocketHandle>(BIO_get_data(bio));
}

int WriteToSocket(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  if (data == nullptr || length <= 0) return 0;
  return platform::SendSome(
      SocketOf(bio),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data),
                                    static_cast<std::size_t>(length)));
}

int ReadFromSocket(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  if (data == nullptr || length <= 0) return 0;
  return platform::ReceiveSome(
      SocketOf(bio),
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data),
                              static_cast<std::size_t>(length)));
}

long ControlSocket(BIO* /*bio*/, int command, long /*number*/, void* /*ptr*/) {
  // Writes go straight to the socket, so there is never anything to flush;
  // every other request is unsupported.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

}  // namespace

SocketBioMethod::SocketBioMethod()
    : method_(BIO_meth_new(kSocketBioType, "qorcat socket")) {
  if (method_ != nullptr && (BIO_meth_set_write(method_, WriteToSocket) != 1 ||
                             BIO_meth_set_read(method_, ReadFromSocket) != 1 ||
                             BIO_meth_set_ctrl(method_, ControlSocket) != 1)) {
    BIO_meth_free(method_);
    method_ = nullptr;
  }
}

SocketBioMethod::~SocketBioMethod() { BIO_meth_free(method_); }

BIO* SocketBioMethod::NewBio(platform::SocketHandle socket) const {
  if (method_ == nullptr) return nullptr;
  BIO* bio = BIO_new(method_);
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(socket));
  BIO_set_init(bio, 1);
  return bio;
}

}  // namespace qorcat::transport
