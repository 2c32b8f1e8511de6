// Sealing bytes of the fuzzer's choosing into a signature envelope under a
// fixed session key, so that the session key and digest checks pass and
// the reader's inner code (decryption, nibble-group expansion) is reached.
// Shared by the envelope target and the seed maker.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "framing/hex_text.h"
#include "signature/des.h"
#include "signature/envelope_format.h"
#include "signature/md5.h"

namespace qorcat::fuzz {

inline constexpr signature::DesKey kFuzzSessionKey{0x13, 0x34, 0x57, 0x79,
                                                   0x9B, 0xBC, 0xDF, 0xF1};

// The compressed form as it is sealed: cut to the largest size, padded
// with zeros to the presence bitmap and a whole number of DES blocks after
// it.
inline std::vector<std::uint8_t> SealableForm(
    std::span<const std::uint8_t> compressed) {
  using namespace signature;
  compressed =
      compressed.first(std::min(compressed.size(), kMaxCompressedSize));
  std::size_t payload = compressed.size() > kPresenceBitmapSize
                            ? compressed.size() - kPresenceBitmapSize
                            : 0;
  payload = (payload + kDesBlockSize - 1) / kDesBlockSize * kDesBlockSize;
  std::vector<std::uint8_t> clear(kPresenceBitmapSize + payload, 0);
  std::copy(compressed.begin(), compressed.end(), clear.begin());
  return clear;
}

// An envelope holding the sealable form of compressed (presence bitmap,
// then packed nibbles) and digest.
inline std::vector<std::uint8_t> SealForFuzzing(
    std::span<const std::uint8_t> compressed,
    const signature::Md5Digest& digest) {
  using namespace signature;
  const std::vector<std::uint8_t> clear = SealableForm(compressed);
  const std::size_t payload = clear.size() - kPresenceBitmapSize;

  std::vector<std::uint8_t> envelope(kPayloadOffset + payload, 0);
  auto asText = [&envelope](std::size_t offset, std::size_t size) {
    return std::span(reinterpret_cast<char*>(envelope.data()) + offset, size);
  };
  framing::WriteHex(asText(kDigestTextOffset, kDigestTextSize), digest);
  DesKey masterKey{};
  // The master key text is a constant of the right form.
  (void)framing::ParseHex(std::string_view(kMasterKeyText, kKeyTextSize),
                          framing::HexCase::kUpper, masterKey);
  DesKey sealedKey{};
  DesBlock(kDesEncrypt, kFuzzSessionKey, masterKey, sealedKey);
  framing::WriteHex(asText(kSealedKeyTextOffset, kSealedKeyTextSize),
                    sealedKey);
  envelope[kKeyMarkOffset] = kKeyMark;
  std::copy_n(clear.begin(), kPresenceBitmapSize,
              envelope.begin() + kPresenceOffset);
  const auto out = std::span(envelope);
  const auto sealDigest = std::span<const std::uint8_t, kMd5Size>(digest);
  DesBlock(kDesEncrypt, sealDigest.first<kDesBlockSize>(), kFuzzSessionKey,
           out.subspan<kSealedDigestOffset, kDesBlockSize>());
  DesBlock(kDesEncrypt, sealDigest.last<kDesBlockSize>(), kFuzzSessionKey,
           out.subspan<kSealedDigestOffset + kDesBlockSize, kDesBlockSize>());
  for (std::size_t at = 0; at < payload; at += kDesBlockSize) {
    DesBlock(kDesEncrypt,
             std::span(clear)
                 .subspan(kPresenceBitmapSize + at)
                 .first<kDesBlockSize>(),
             kFuzzSessionKey,
             out.subspan(kPayloadOffset + at).first<kDesBlockSize>());
  }
  return envelope;
}

}  // namespace qorcat::fuzz
