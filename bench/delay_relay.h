// A TCP relay on loopback that delays every byte by a fixed time in each
// direction: a slow link (a shop's DSL line, an LTE router, a VPN) for
// benchmarks on a machine that has no traffic shaping.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace qorcat::bench {

class DelayRelay {
 public:
  // Listens on a free loopback port; each connection is relayed to
  // 127.0.0.1:targetPort with oneWay added each way (a round trip of
  // twice that).
  DelayRelay(int targetPort, std::chrono::milliseconds oneWay);
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  // 0 when the relay could not listen.
  int port() const { return port_; }

 private:
  void Accept();
  void Relay(int client, int host) const;

  const int targetPort_;
  const std::chrono::milliseconds oneWay_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace qorcat::bench
