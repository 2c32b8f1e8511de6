// A TCP relay on loopback between the client and a host: what the client
// sends goes on at once, what the host sends comes back one byte at a time.
// It plays a host whose TLS records arrive byte by byte, which a host
// simulator cannot: its TLS stack writes each record whole.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <thread>

#include "host-sim/owned_descriptor.h"

namespace qorcat::transport {

class DribblingRelay {
 public:
  enum class Dribble {
    kEverything,          // the handshake too
    kApplicationRecords,  // TLS 1.2 application-data records only
  };

  DribblingRelay(int hostPort, Dribble what, std::chrono::milliseconds perByte)
      : hostPort_(hostPort), what_(what), perByte_(perByte) {
    listener_ = hostsim::OwnedDescriptor(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address),
             sizeof address) != 0 ||
        listen(listener_.get(), 4) != 0 ||
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address),
                    &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~DribblingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  DribblingRelay(const DribblingRelay&) = delete;
  DribblingRelay& operator=(const DribblingRelay&) = delete;

  // 0 when the relay could not listen.
  int port() const { return port_; }

 private:
  static constexpr int kPollMs = 5;
  static constexpr std::uint8_t kApplicationData = 23;
  static constexpr std::size_t kRecordHeaderSize = 5;

  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  bool Readable(int descriptor) const {
    pollfd watched{descriptor, POLLIN, 0};
    return poll(&watched, 1, kPollMs) > 0;
  }

  // One connection at a time, until stopped.
  void Serve() {
    while (!stop_) {
      if (!Readable(listener_.get())) continue;
      hostsim::OwnedDescriptor client(
          accept(listener_.get(), nullptr, nullptr));
      hostsim::OwnedDescriptor host(socket(AF_INET, SOCK_STREAM, 0));
      const sockaddr_in address = Loopback(hostPort_);
      if (!client.valid() ||
          connect(host.get(), reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) != 0) {
        continue;
      }
      Relay(client.get(), host.get());
    }
  }

  // How many bytes at the front of `pending` may go at once: everything
  // up to the next application-data record, when only those are dribbled.
  std::size_t PassableAtOnce(const std::deque<std::uint8_t>& pending) {
    if (what_ == Dribble::kEverything) return 0;
    std::size_t passable = 0;
    while (recordLeft_ == 0 && pending.size() >= passable + kRecordHeaderSize) {
      const std::size_t body =
          (std::size_t{pending[passable + 3]} << 8) | pending[passable + 4];
      if (pending[passable] == kApplicationData) {
        recordLeft_ = kRecordHeaderSize + body;
        break;
      }
      passable += kRecordHeaderSize + body;
    }
    return std::min(passable, pending.size());
  }

  void Relay(int client, int host) {
    std::deque<std::uint8_t> pending;
    auto nextByte = std::chrono::steady_clock::now();
    recordLeft_ = 0;
    while (!stop_) {
      pollfd watched[] = {{client, POLLIN, 0}, {host, POLLIN, 0}};
      poll(watched, 2, kPollMs);
      std::uint8_t buffer[4096];
      if (watched[0].revents != 0) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        send(host, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
      }
      if (watched[1].revents != 0) {
        const ssize_t got = recv(host, buffer, sizeof buffer, 0);
        if (got <= 0 && pending.empty()) return;
        if (got > 0) pending.insert(pending.end(), buffer, buffer + got);
      }
      Forward(client, pending, nextByte);
    }
  }

  void Forward(int client, std::deque<std::uint8_t>& pending,
               std::chrono::steady_clock::time_point& nextByte) {
    std::size_t atOnce = PassableAtOnce(pending);
    for (; atOnce > 0; --atOnce) SendFront(client, pending);
    if (pending.empty() || std::chrono::steady_clock::now() < nextByte) return;
    SendFront(client, pending);
    if (recordLeft_ > 0) --recordLeft_;
    nextByte = std::chrono::steady_clock::now() + perByte_;
  }

  static void SendFront(int client, std::deque<std::uint8_t>& pending) {
    const std::uint8_t byte = pending.front();
    pending.pop_front();
    send(client, &byte, 1, MSG_NOSIGNAL);
  }

  const int hostPort_;
  const Dribble what_;
  const std::chrono::milliseconds perByte_;
  hostsim::OwnedDescriptor listener_;
  int port_ = 0;
  // Bytes of the application-data record being dribbled still to go.
  std::size_t recordLeft_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qorcat::transport
