/*
 * Seals a signature in several steps. It digests the header and bitmap with MD5 and derives a
 * session key text from that digest. It encrypts the session key under the master key, compresses
 * the bitmap into nibble groups, and encrypts everything but the presence bitmap under the session
 * key. The pieces then go to fixed envelope offsets. All steps work in the fields of one
 * SignatureCodec, and SealSignature orders them so the work area first holds the digest input and
 * then the compressed form.
 */
#include "signature/signature_codec.h"

#include <algorithm>

#include "framing/hex_text.h"
#include "signature/crt_random.h"
#include "signature/nibble_groups.h"

namespace qorcat::signature {
namespace {

// constinit together with the constexpr constructor makes this instance statically initialized, so
// it is ready before any other file's code can call SealingCodec.
constinit SignatureCodec sealingCodec;

// Digest characters 28 and 29 are not counted in the seed.
constexpr std::size_t kUncountedDigestChar = 28;
constexpr std::size_t kDigestHexSize = 2 * kMd5Size;
constexpr std::size_t kDigestHalfSize = kMd5Size / 2;

// The key text held in a buffer one longer than the text.
template <std::size_t N>
std::string_view KeyText(const std::array<char, N>& buffer) {
  static_assert(N > kKeyTextSize);
  // Only the first kKeyTextSize characters form the text; the extra byte is not part of it.
  return {buffer.data(), kKeyTextSize};
}

template <typename T, std::size_t N>
void Clear(std::array<T, N>& field) {
  field.fill(T{});
}

}  // namespace

SignatureCodec& SealingCodec() { return sealingCodec; }

void SignatureCodec::SealSignature(
    std::span<std::uint8_t, kEnvelopeBufferSize> out, std::int32_t& outLength,
    std::span<const std::uint8_t, kSignatureHeaderSize> header,
    std::span<const std::uint8_t, kSignatureBitmapSize> data) {
  Clear(masterKeyText_);
  std::copy_n(kMasterKeyText, kKeyTextSize, masterKeyText_.begin());
  // The digest must come before the compression, which clears and reuses the work area holding the
  // digest input.
  ComputeDigest(header, data);

  Clear(workArea_);
  compressedLength_ = 0;
  CompressBitmap(std::span(workArea_).first<kMaxCompressedSize>(),
                 compressedLength_, data);
  const auto compressedLength = static_cast<std::size_t>(compressedLength_);

  Clear(masterKey_);
  Clear(sessionKey_);
  Clear(sealedSessionKey_);
  // The seed comes from the digest text, so the session key, and with it the envelope, depends
  // only on the header and data.
  MakeSessionKey(SessionKeySeed());
  // Both texts are the library's own: kKeyTextSize upper-case digits.
  static_cast<void>(framing::ParseHex(KeyText(sessionKeyText_),
                                      framing::HexCase::kUpper, sessionKey_));
  static_cast<void>(framing::ParseHex(KeyText(masterKeyText_),
                                      framing::HexCase::kUpper, masterKey_));
  // Only this encrypted form of the session key, written as hex text, goes into the envelope.
  DesBlock(kDesEncrypt, sessionKey_, masterKey_, sealedSessionKey_);

  // The presence bitmap stays in clear; the rest, a whole number of
  // blocks, is encrypted block by block.
  for (std::size_t offset = kPresenceBitmapSize; offset < compressedLength;
       offset += kDesBlockSize) {
    const auto block =
        std::span(workArea_).subspan(offset).first<kDesBlockSize>();
    DesBlock(kDesEncrypt, block, sessionKey_, block);
  }

  Clear(sealedSessionKeyText_);
  framing::WriteHex(sealedSessionKeyText_, sealedSessionKey_);
  Clear(sealedDigest_);
  const auto sealedDigest = std::span(sealedDigest_);
  // The 16-byte digest is sealed as two 8-byte halves, each encrypted on its own.
  DesBlock(kDesEncrypt, std::span(digest_).first<kDigestHalfSize>(),
           sessionKey_, sealedDigest.first<kDigestHalfSize>());
  DesBlock(kDesEncrypt, std::span(digest_).last<kDigestHalfSize>(), sessionKey_,
           sealedDigest.last<kDigestHalfSize>());

  std::copy_n(digestText_.begin(), kDigestTextSize,
              out.begin() + kDigestTextOffset);
  std::copy(sealedSessionKeyText_.begin(), sealedSessionKeyText_.end(),
            out.begin() + kSealedKeyTextOffset);
  out[kKeyMarkOffset] = kKeyMark;
  std::copy_n(workArea_.begin(), kPresenceBitmapSize,
              out.begin() + kPresenceOffset);
  std::copy(sealedDigest_.begin(), sealedDigest_.end(),
            out.begin() + kSealedDigestOffset);
  std::copy(workArea_.begin() + kPresenceBitmapSize,
            workArea_.begin() + static_cast<std::ptrdiff_t>(compressedLength),
            out.begin() + kPayloadOffset);
  // The length counts the whole compressed form, presence bitmap included, plus the fixed fields
  // around it.
  outLength = static_cast<std::int32_t>(compressedLength + kEnvelopeOverhead);
}

void SignatureCodec::ComputeDigest(
    std::span<const std::uint8_t, kSignatureHeaderSize> header,
    std::span<const std::uint8_t, kSignatureBitmapSize> data) {
  digestText_.fill(' ');
  Clear(workArea_);
  Clear(digest_);
  const auto afterHeader =
      std::copy(header.begin(), header.end(), workArea_.begin());
  std::copy(data.begin(), data.end(), afterHeader);

  Md5Context context;
  Md5Init(context);
  // The digest covers the 81 header bytes followed by the 1024 bitmap bytes, 1105 bytes in all.
  Md5Update(context, std::span(workArea_).first(header.size() + data.size()));
  // The context was started just above, so Md5Final cannot refuse it.
  static_cast<void>(Md5Final(context, digest_));
  // Only the first 32 characters are hex; the last 8 stay spaces from the fill above.
  framing::WriteHex(std::span(digestText_).first<kDigestHexSize>(), digest_);
}

void SignatureCodec::CompressBitmap(
    std::span<std::uint8_t, kMaxCompressedSize> dest, std::int32_t& destLength,
    std::span<const std::uint8_t, kSignatureBitmapSize> data) {
  destLength = static_cast<std::int32_t>(CompressNibbleGroups(data, dest));
}

void SignatureCodec::MakeSessionKey(std::uint32_t seed) {
  Clear(sessionKeyText_);
  CrtRandom random(seed);
  for (std::size_t i = 0; i < kKeyTextSize; ++i) {
    sessionKeyText_[i] =
        framing::HexDigit(static_cast<unsigned>(random.Next() % 16));
  }
}

std::uint32_t SignatureCodec::SessionKeySeed() const {
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < kDigestHexSize; ++i) {
    // Uppercase hex digit codes run from 48 to 70, so the 30 counted characters give a seed
    // between 1440 and 2100.
    if (i == kUncountedDigestChar || i == kUncountedDigestChar + 1) continue;
    seed += static_cast<unsigned char>(digestText_[i]);
  }
  return seed;
}

}  // namespace qorcat::signature
