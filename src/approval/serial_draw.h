// A serial number drawn while its successor is still being made durable.
//
// A number must never go out in a request before the profile on disk has
// moved past it: otherwise a power cut could make the library stamp it a
// second time. Flushing the profile to disk takes about a millisecond,
// which a draw on the caller's thread would add to every approval. Here a
// worker thread owned by the draw reads the profile, decides the number,
// and then writes and flushes the successor while the caller connects to
// the host; the caller asks Stored() only before it writes the request.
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
  // Waits for the worker.
  ~SerialDraw();
  SerialDraw(const SerialDraw&) = delete;
  SerialDraw& operator=(const SerialDraw&) = delete;

  int number() const { return number_; }

  // Waits until the successor's write has ended: true when it is on disk.
  bool Stored();

 private:
  void Run() noexcept;
  void Decide(int number);

  const platform::PrivateProfile profile_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool decided_ = false;
  bool finished_ = false;
  bool stored_ = false;
  int number_ = 0;
  // Started in the constructor body, once every member it uses exists.
  std::thread worker_;
};

}  // namespace qorcat::approval
