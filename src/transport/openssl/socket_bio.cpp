#include "transport/openssl/socket_bio.h"

#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

namespace qorcat::transport {
namespace {

// A fixed type number outside the range OpenSSL uses for its own BIOs.
// BIO_get_new_index is not used because its supply of numbers is
// process-wide and small, and a method is made for every conversation.
constexpr int kSocketBioType = 0x7F | BIO_TYPE_SOURCE_SINK;

// A BIO's data: the socket, and for a bounded one its deadline.
struct SocketEnd {
  platform::SocketHandle socket;
  const BoundedSocket* bounded;
};

const SocketEnd& EndOf(BIO* bio) {
  return *static_cast<const SocketEnd*>(BIO_get_data(bio));
}

// A bounded wait that failed because its deadline passed.
bool RanOut(const SocketEnd& end) {
  return end.bounded != nullptr &&
         platform::MillisecondsLeft(end.bounded->deadline) == 0;
}

int WriteToSocket(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  if (data == nullptr || length <= 0) return 0;
  const SocketEnd& end = EndOf(bio);
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(data),
      static_cast<std::size_t>(length));
  const int sent =
      end.bounded != nullptr
          ? platform::SendSomeBy(end.socket, bytes, end.bounded->deadline)
          : platform::SendSome(end.socket, bytes);
  if (sent < 0 && RanOut(end)) BIO_set_retry_write(bio);
  return sent;
}

int ReadFromSocket(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  if (data == nullptr || length <= 0) return 0;
  const SocketEnd& end = EndOf(bio);
  const std::span<std::uint8_t> into(reinterpret_cast<std::uint8_t*>(data),
                                     static_cast<std::size_t>(length));
  const int received =
      end.bounded != nullptr
          ? platform::ReceiveSomeBy(end.socket, into, end.bounded->deadline)
          : platform::ReceiveSome(end.socket, into);
  if (received < 0 && RanOut(end)) BIO_set_retry_read(bio);
  return received;
}

int FreeSocketEnd(BIO* bio) {
  delete static_cast<SocketEnd*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

long ControlSocket(BIO* /*bio*/, int command, long /*number*/, void* /*ptr*/) {
  // Writes go straight to the socket, so there is never anything to flush;
  // every other request is unsupported.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

}  // namespace

SocketBioMethod::SocketBioMethod()
    : method_(BIO_meth_new(kSocketBioType, "qorcat socket")) {
  if (method_ != nullptr &&
      (BIO_meth_set_write(method_, WriteToSocket) != 1 ||
       BIO_meth_set_read(method_, ReadFromSocket) != 1 ||
       BIO_meth_set_ctrl(method_, ControlSocket) != 1 ||
       BIO_meth_set_destroy(method_, FreeSocketEnd) != 1)) {
    BIO_meth_free(method_);
    method_ = nullptr;
  }
}

SocketBioMethod::~SocketBioMethod() { BIO_meth_free(method_); }

namespace {

BIO* NewBioOver(BIO_METHOD* method, const SocketEnd& end) {
  if (method == nullptr) return nullptr;
  auto* owned = new (std::nothrow) SocketEnd(end);
  if (owned == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) {
    delete owned;
    return nullptr;
  }
  BIO_set_data(bio, owned);  // Freed with the BIO.
  BIO_set_init(bio, 1);
  return bio;
}

}  // namespace

BIO* SocketBioMethod::NewBio(platform::SocketHandle socket) const {
  return NewBioOver(method_, {socket, nullptr});
}

BIO* SocketBioMethod::NewBio(const BoundedSocket& bounded) const {
  return NewBioOver(method_, {bounded.socket, &bounded});
}

}  // namespace qorcat::transport
