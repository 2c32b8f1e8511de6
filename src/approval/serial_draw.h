// A serial number drawn while its successor is still being made durable.
//
// A number must never go out in a request before the profile on disk has
// moved past it: otherwise a power cut could make the library stamp it a
// second time. Flushing the profile to disk takes about a millisecond,
// which a draw on the caller's thread would add to every approval. Here a
// worker thread owned by the draw reads the profile and decides the
// number; it writes and flushes the successor once the caller says
// StartStoring() (during the connection's pause after the handshake,
// where the disk work competes with nothing), or at the latest when the
// caller asks Stored(), which it does only before it writes the request.
//
// The worker holds the profile's lock from its read until its write is on
// disk, so another thread or process never draws in between and never
// reads a value that could still be lost.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/private_profile.h"

namespace qorcat::approval {

class SerialDraw {
 public:
  // Starts the draw and returns once the number is decided. Throws
  // std::runtime_error when no number could be read at all (nothing is
  // stored then). Without a thread to spare, draws on the calling thread.
  explicit SerialDraw(const platform::PrivateProfile& profile);
  // Lets the worker store the successor, and waits for it.
  ~SerialDraw();
  SerialDraw(const SerialDraw&) = delete;
  SerialDraw& operator=(const SerialDraw&) = delete;

  int number() const { return number_; }

  // Lets the worker write and flush the successor now.
  void StartStoring();

  // Starts storing if that has not begun, and waits until the successor's
  // write has ended: true when it is on disk.
  bool Stored();

 private:
  void Run() noexcept;
  void Decide(int number);
  void AwaitStartStoring();

  const platform::PrivateProfile profile_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool decided_ = false;
  // True from the start when the draw runs on the caller's thread.
  bool mayStore_ = false;
  bool finished_ = false;
  bool stored_ = false;
  int number_ = 0;
  // Started in the constructor body, once every member it uses exists.
  std::thread worker_;
};

}  // namespace qorcat::approval
