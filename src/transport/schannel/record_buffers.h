// The fixed-size buffers of the Schannel TLS session: ciphertext received
// and not yet consumed, and plaintext decrypted and not yet read.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qorcat::transport {

// A record header: content type, protocol version (major 3 for every TLS
// version), length of the rest.
inline constexpr std::size_t kRecordHeaderSize = 5;
inline constexpr std::uint8_t kFirstRecordType = 20;  // change_cipher_spec
inline constexpr std::uint8_t kLastRecordType = 23;   // application_data
inline constexpr std::uint8_t kRecordMajorVersion = 3;
// The largest TLS record: the header and at most 2^14 plaintext bytes grown
// by at most 2048 bytes of protection (TLS 1.2's bound; TLS 1.3's is
// smaller). A record that does not fit is refused.
inline constexpr std::size_t kMaxRecordSize = kRecordHeaderSize + 16384 + 2048;
// The most plaintext one record can carry.
inline constexpr std::size_t kMaxRecordPlaintext = 16384;

// Received bytes not yet consumed: the front of the buffer always starts a
// record (or a handshake message), so one whole record always fits.
class ReceivedCiphertext {
 public:
  std::span<std::uint8_t> filled() noexcept { return {bytes_.data(), size_}; }
  std::span<std::uint8_t> unfilled() noexcept {
    return std::span(bytes_).subspan(size_);
  }
  bool empty() const noexcept { return size_ == 0; }
  bool full() const noexcept { return size_ == bytes_.size(); }

  // Counts in bytes the socket wrote into unfilled().
  void Grow(std::size_t received) noexcept {
    size_ += std::min(received, bytes_.size() - size_);
  }
  // Keeps only the last `count` bytes (those Schannel did not consume),
  // moved to the front. False when there are not that many.
  bool KeepLast(std::size_t count) noexcept {
    if (count > size_) return false;
    std::memmove(bytes_.data(), bytes_.data() + (size_ - count), count);
    size_ = count;
    return true;
  }
  void Clear() noexcept { size_ = 0; }
  // Whether the bytes start with a header no TLS record can have (a type
  // other than change_cipher_spec, alert, handshake or application data,
  // a major version other than 3, or a length over the largest record):
  // a host that does not speak TLS is given up at once, not waited for.
  bool StartsWithImpossibleRecord() const noexcept {
    if (size_ < kRecordHeaderSize) return false;
    const std::size_t length = (std::size_t{bytes_[3]} << 8) | bytes_[4];
    return bytes_[0] < kFirstRecordType || bytes_[0] > kLastRecordType ||
           bytes_[1] != kRecordMajorVersion ||
           length > kMaxRecordSize - kRecordHeaderSize;
  }
  // Whether [data, data + size) lies inside the filled bytes, where
  // Schannel decrypts in place.
  bool Holds(const void* data, std::size_t size) const noexcept {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return begin >= bytes_.data() && begin <= bytes_.data() + size_ &&
           size <= static_cast<std::size_t>(bytes_.data() + size_ - begin);
  }

 private:
  std::array<std::uint8_t, kMaxRecordSize> bytes_{};
  std::size_t size_ = 0;
};

// The part of a record's plaintext that did not fit the caller's buffer,
// handed out by the next reads.
class PendingPlaintext {
 public:
  bool empty() const noexcept { return begin_ == end_; }

  // Replaces the pending bytes. False when they do not fit (no record
  // carries more than kMaxRecordPlaintext).
  bool Store(std::span<const std::uint8_t> plaintext) noexcept {
    if (plaintext.size() > bytes_.size()) return false;
    std::copy(plaintext.begin(), plaintext.end(), bytes_.begin());
    begin_ = 0;
    end_ = plaintext.size();
    return true;
  }
  // Moves as many pending bytes as fit into `into`; returns their number.
  std::size_t TakeInto(std::span<std::uint8_t> into) noexcept {
    const std::size_t count = std::min(into.size(), end_ - begin_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(begin_), count,
                into.begin());
    begin_ += count;
    return count;
  }

 private:
  std::array<std::uint8_t, kMaxRecordPlaintext> bytes_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace qorcat::transport
