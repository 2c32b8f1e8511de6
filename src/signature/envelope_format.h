// The signature envelope: a 1024-byte signature bitmap bound to its
// transaction by an MD5 digest, compressed by nibble groups and encrypted
// with DES under a session key that travels sealed under the master key.
//
// Envelope, L being the compressed length (64 to 1088, a multiple of 8):
//   0    24  uppercase hexadecimal text of digest bytes 0-11
//   24   16  uppercase hexadecimal text of the session key encrypted under
//            the master key
//   40    1  "K"
//   41   64  presence bitmap (one bit per nibble group), not encrypted
//   105   8  digest bytes 0-7 encrypted under the session key
//   113   8  digest bytes 8-15 encrypted under the session key
//   121 L-64 packed nibbles and zero padding, encrypted under the session
//            key block by block (no chaining)
// Its length is L + 57: 121 to 1145, always 1 more than a multiple of 8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qorcat::signature {

// What a seal takes: the signature header of the approval and the
// re-arranged bitmap (16 strips of 8 pixels, 64 row bytes each).
inline constexpr std::size_t kSignatureHeaderSize = 81;
inline constexpr std::size_t kSignatureBitmapSize = 1024;
using SignatureBitmap = std::array<std::uint8_t, kSignatureBitmapSize>;

// The compressed form: presence bitmap, packed nibbles, zero padding.
inline constexpr std::size_t kNibbleGroupCount = 512;
inline constexpr std::size_t kPresenceBitmapSize = kNibbleGroupCount / 8;
inline constexpr std::size_t kMaxPackedSize = 2 * kNibbleGroupCount;
inline constexpr std::size_t kMaxCompressedSize =
    kPresenceBitmapSize + kMaxPackedSize;

inline constexpr std::size_t kDigestTextOffset = 0;
inline constexpr std::size_t kDigestTextSize = 24;
inline constexpr std::size_t kSealedKeyTextOffset = 24;
inline constexpr std::size_t kSealedKeyTextSize = 16;
inline constexpr std::size_t kKeyMarkOffset = 40;
inline constexpr std::uint8_t kKeyMark = 'K';
inline constexpr std::size_t kPresenceOffset = 41;
inline constexpr std::size_t kSealedDigestOffset = 105;
inline constexpr std::size_t kSealedDigestSize = 16;
inline constexpr std::size_t kPayloadOffset = 121;

inline constexpr std::size_t kEnvelopeOverhead =
    kPayloadOffset - kPresenceBitmapSize;  // 57
inline constexpr std::size_t kMinEnvelopeSize = kPayloadOffset;
inline constexpr std::size_t kMaxEnvelopeSize =
    kMaxCompressedSize + kEnvelopeOverhead;  // 1145

// The buffer a seal writes into.
inline constexpr std::size_t kEnvelopeBufferSize = 2048;

// The master key, as the 16 uppercase hexadecimal characters that both the
// library and the host hold.
inline constexpr char kMasterKeyText[] = "5D7E13A9C0F4B268";
inline constexpr std::size_t kKeyTextSize = 16;

}  // namespace qorcat::signature
