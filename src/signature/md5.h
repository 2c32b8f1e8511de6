// MD5 message digest (RFC 1321), taken from libcrypto's default provider.
// A digest runs as Md5Init, any number of Md5Update calls and Md5Final;
// any split of the input over the updates gives the same digest.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qorcat::signature {

inline constexpr std::size_t kMd5Size = 16;
using Md5Digest = std::array<std::uint8_t, kMd5Size>;

// The state of one running digest. It owns a libcrypto digest context and
// remembers whether any step failed, so that Md5Final can refuse to report
// a digest that was not computed.
class Md5Context {
 public:
  Md5Context() = default;
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;
  ~Md5Context();

 private:
  friend void Md5Init(Md5Context& context);
  friend void Md5Update(Md5Context& context,
                        std::span<const std::uint8_t> data);
  friend bool Md5Final(Md5Context& context,
                       std::span<std::uint8_t, kMd5Size> digest);

  EVP_MD_CTX* evp_ = nullptr;
  bool usable_ = false;
};

// Starts (or restarts) a digest: nothing absorbed yet.
void Md5Init(Md5Context& context);

// Absorbs data; empty data changes nothing.
void Md5Update(Md5Context& context, std::span<const std::uint8_t> data);

// Pads, absorbs the bit count and writes the digest (A, B, C, D, each least
// significant byte first). Returns false, with the digest zeroed, when
// libcrypto could not compute it (no memory, or MD5 not available in this
// process's configuration). The context must be started again before the
// next digest.
[[nodiscard]] bool Md5Final(Md5Context& context,
                            std::span<std::uint8_t, kMd5Size> digest);

}  // namespace qorcat::signature
