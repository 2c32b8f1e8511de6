// The ownership rules of TcpSocket, the same on every platform; opening and
// closing are in each platform's socket.cpp.
#include "platform/socket.h"

namespace qorcat::platform {

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kInvalidSocket;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kInvalidSocket;
  }
  return *this;
}

}  // namespace qorcat::platform
