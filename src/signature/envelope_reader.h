// The receiving side of the signature envelope: what the approval host does
// with the envelope of a "SIGK" block, given the master key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "signature/des.h"
#include "signature/envelope_format.h"
#include "signature/md5.h"
#include "signature/signature_picture.h"

namespace qorcat::signature {

struct OpenedSignature {
  DesKey sessionKey{};
  Md5Digest digest{};        // MD5 of the signature header and the bitmap
  SignatureBitmap bitmap{};  // the re-arranged bitmap that was sealed
  SignaturePicture picture;  // the same pixels as a picture
};

// Opens an envelope: recovers the session key with the master key (16
// uppercase hexadecimal characters), decrypts the digest and checks it
// against the clear digest text, decrypts and expands the bitmap. Nothing
// when anything is out of form: a length that is not 121 to 1145 or not 1
// more than a multiple of 8, text that is not uppercase hexadecimal, no
// "K", a digest that disagrees with its text, a payload that does not match
// the presence bitmap, non-zero padding, or a master key text that is not
// 16 uppercase hexadecimal characters.
std::optional<OpenedSignature> OpenEnvelope(
    std::span<const std::uint8_t> envelope,
    std::string_view masterKeyText = kMasterKeyText);

// True when opened.digest is the digest of header followed by the bitmap,
// that is when the envelope was sealed for this signature header. False
// also when the digest cannot be computed.
bool DigestMatches(const OpenedSignature& opened,
                   std::span<const std::uint8_t, kSignatureHeaderSize> header);

}  // namespace qorcat::signature
