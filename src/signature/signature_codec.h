// The signature sealer: turns a signature header and a re-arranged bitmap
// into the signature envelope (see envelope_format.h).
//
// A seal runs in the working storage of its instance and allocates none of
// its buffers; it clears or overwrites every field before reading it, so no
// envelope depends on an earlier one. The fields keep their last contents
// until the next seal. An instance is not reentrant: the library's
// instance is used only under the lock that serializes exported calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "signature/des.h"
#include "signature/envelope_format.h"
#include "signature/md5.h"

namespace qorcat::signature {

class SignatureCodec {
 public:
  constexpr SignatureCodec() = default;
  SignatureCodec(const SignatureCodec&) = delete;
  SignatureCodec& operator=(const SignatureCodec&) = delete;

  // Writes the envelope of header and data to the start of out and its
  // length (121 to 1145) to outLength; the bytes of out behind it are left
  // as they were. The same header and data always give the same envelope.
  // Every step is the library's own arithmetic (MD5, DES, the nibble-group
  // compression), so a seal cannot fail.
  void SealSignature(std::span<std::uint8_t, kEnvelopeBufferSize> out,
                     std::int32_t& outLength,
                     std::span<const std::uint8_t, kSignatureHeaderSize> header,
                     std::span<const std::uint8_t, kSignatureBitmapSize> data);

  // The steps of a seal, in the order SealSignature runs them.

  // Lays header and data out one after the other in the work area and
  // digests them; fills the digest and its text (32 uppercase hexadecimal
  // characters and 8 spaces).
  void ComputeDigest(std::span<const std::uint8_t, kSignatureHeaderSize> header,
                     std::span<const std::uint8_t, kSignatureBitmapSize> data);

  // Writes the compressed form of data (nibble_groups.h) to dest and its
  // length to destLength.
  void CompressBitmap(std::span<std::uint8_t, kMaxCompressedSize> dest,
                      std::int32_t& destLength,
                      std::span<const std::uint8_t, kSignatureBitmapSize> data);

  // Draws the 16 characters of the session key text from a generator
  // seeded with seed: each draw modulo 16 as an uppercase hexadecimal
  // digit.
  void MakeSessionKey(std::uint32_t seed);

  // The session key text of the last seal (or MakeSessionKey).
  std::string_view sessionKeyText() const {
    return {sessionKeyText_.data(), kKeyTextSize};
  }

 private:
  static constexpr std::size_t kWorkAreaSize = kMaxEnvelopeSize;
  static constexpr std::size_t kDigestTextBufferSize =
      40;  // 32 digits, 8 spaces
  static constexpr std::size_t kHexTextBufferSize = kKeyTextSize + 1;

  // The session key's seed: the sum of the character codes of the digest
  // text, leaving out characters 28 and 29 (the text of digest byte 14).
  std::uint32_t SessionKeySeed() const;

  // First the digest input (header, then bitmap); then the compressed form,
  // whose bytes after the presence bitmap are encrypted in place.
  std::array<std::uint8_t, kWorkAreaSize> workArea_{};
  Md5Digest digest_{};
  std::array<char, kDigestTextBufferSize> digestText_{};
  std::int32_t compressedLength_ = 0;
  std::array<char, kHexTextBufferSize> masterKeyText_{};
  std::array<char, kHexTextBufferSize> sessionKeyText_{};
  DesKey masterKey_{};
  DesKey sessionKey_{};
  DesKey sealedSessionKey_{};
  std::array<char, kKeyTextSize> sealedSessionKeyText_{};
  std::array<std::uint8_t, kSealedDigestSize> sealedDigest_{};
};

// The instance that seals every signature, alive from load to unload.
SignatureCodec& SealingCodec();

}  // namespace qorcat::signature
