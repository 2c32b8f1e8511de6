// A serial number drawn while its successor is still being made durable.
//
// A number must never go out in a request before the profile on disk has
// moved past it: otherwise a power cut could make the library stamp it a
// second time. Writing and flushing the profile takes about a millisecond,
// which a draw that waited for it would add to every approval. Here the
// caller's thread takes the profile's lock, reads it and decides the
// number; StartStoring() (called during the connection's pause after the
// handshake, where the disk work competes with nothing) writes and flushes
// the successor on a worker thread owned by the draw, and Stored(), which
// the caller asks before it writes the request, waits for that.
//
// The draw holds the profile's lock from its read until its successor is on
// disk, so another thread or process never draws in between and never
// reads a value that could still be lost. The lock is taken and released
// on the caller's thread; the worker only writes.
#pragma once

#include <optional>
#include <thread>

#include "platform/private_profile.h"

namespace qorcat::approval {

class SerialDraw {
 public:
  // Draws the number. Exceptions from reading the profile pass through,
  // with nothing written.
  explicit SerialDraw(const platform::PrivateProfile& profile);
  // Stores the successor if that has not happened yet.
  ~SerialDraw();
  SerialDraw(const SerialDraw&) = delete;
  SerialDraw& operator=(const SerialDraw&) = delete;

  int number() const { return number_; }

  // Starts storing the successor on the worker thread. Without a thread
  // to spare, Stored() stores it on the caller's thread instead.
  void StartStoring();

  // Waits until the successor's write has ended (writing here when it has
  // not started) and releases the profile: true when it is on disk.
  bool Stored();

 private:
  int number_ = 0;
  bool stored_ = false;
  std::optional<platform::ProfileUpdate> update_;
  // Writes update_ and sets stored_; joined before either is used again.
  std::thread storer_;
};

}  // namespace qorcat::approval
