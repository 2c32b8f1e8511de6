/*
 * Opens a signature envelope by checking its length and key mark, then parsing the master key,
 * sealed session key and digest head from hexadecimal text. It decrypts the session key, uses it
 * to decrypt the digest, and then decrypts the payload block by block behind the clear presence
 * bitmap. The result is expanded into the bitmap and its picture. DigestMatches recomputes MD5
 * over a header and the recovered bitmap and compares it with the decrypted digest.
 */
#include "signature/envelope_reader.h"

#include <algorithm>
#include <array>

#include "framing/hex_text.h"
#include "signature/nibble_groups.h"

namespace qorcat::signature {
namespace {

constexpr std::size_t kDigestHalfSize = kMd5Size / 2;

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<OpenedSignature> OpenEnvelope(
    std::span<const std::uint8_t> envelope, std::string_view masterKeyText) {
  // The length tests run first, so index 40 lies inside the envelope. Example: 121 bytes leave 64
  // after the overhead of 57, which is eight whole blocks; 122 bytes leave 65 and are refused.
  if (envelope.size() < kMinEnvelopeSize ||
      envelope.size() > kMaxEnvelopeSize ||
      (envelope.size() - kEnvelopeOverhead) % kDesBlockSize != 0 ||
      envelope[kKeyMarkOffset] != kKeyMark) {
    return std::nullopt;
  }

  DesKey masterKey{};
  DesKey sealedSessionKey{};
  std::array<std::uint8_t, kDigestTextSize / 2> digestHead{};
  using framing::HexCase;
  if (!framing::ParseHex(masterKeyText, HexCase::kUpper, masterKey) ||
      !framing::ParseHex(
          AsText(envelope.subspan(kSealedKeyTextOffset, kSealedKeyTextSize)),
          HexCase::kUpper, sealedSessionKey) ||
      !framing::ParseHex(
          AsText(envelope.subspan(kDigestTextOffset, kDigestTextSize)),
          HexCase::kUpper, digestHead)) {
    return std::nullopt;
  }

  OpenedSignature opened;
  DesBlock(kDesDecrypt, sealedSessionKey, masterKey, opened.sessionKey);
  const auto sealedDigest =
      envelope.subspan<kSealedDigestOffset, kSealedDigestSize>();
  const auto digest = std::span(opened.digest);
  DesBlock(kDesDecrypt, sealedDigest.first<kDigestHalfSize>(),
           opened.sessionKey, digest.first<kDigestHalfSize>());
  DesBlock(kDesDecrypt, sealedDigest.last<kDigestHalfSize>(), opened.sessionKey,
           digest.last<kDigestHalfSize>());
  // Only the first twelve digest bytes exist as clear text, so only they are compared here; the
  // last four take part only in DigestMatches.
  if (!std::equal(digestHead.begin(), digestHead.end(), digest.begin())) {
    return std::nullopt;
  }

  std::array<std::uint8_t, kMaxCompressedSize> compressed{};
  const auto presence =
      envelope.subspan<kPresenceOffset, kPresenceBitmapSize>();
  const auto payload = envelope.subspan(kPayloadOffset);
  std::copy(presence.begin(), presence.end(), compressed.begin());
  // The payload is L - 64 bytes, which the length check makes a multiple of 8, so every block is
  // whole. Decrypted blocks land after the 64 presence bytes, rebuilding the compressed form for
  // ExpandNibbleGroups.
  for (std::size_t offset = 0; offset < payload.size();
       offset += kDesBlockSize) {
    DesBlock(kDesDecrypt, payload.subspan(offset).first<kDesBlockSize>(),
             opened.sessionKey,
             std::span(compressed)
                 .subspan(kPresenceBitmapSize + offset)
                 .first<kDesBlockSize>());
  }
  const auto bitmap = ExpandNibbleGroups(
      std::span(compressed).first(kPresenceBitmapSize + payload.size()));
  if (!bitmap) return std::nullopt;
  opened.bitmap = *bitmap;
  opened.picture = PictureFromBitmap(opened.bitmap);
  return opened;
}

bool DigestMatches(const OpenedSignature& opened,
                   std::span<const std::uint8_t, kSignatureHeaderSize> header) {
  Md5Context context;
  Md5Init(context);
  Md5Update(context, header);
  Md5Update(context, opened.bitmap);
  Md5Digest digest{};
  return Md5Final(context, digest) && digest == opened.digest;
}

}  // namespace qorcat::signature
