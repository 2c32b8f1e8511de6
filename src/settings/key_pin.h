// Pins of the host's key: the SHA-256 digest of the DER form of its
// certificate's SubjectPublicKeyInfo, written "sha256//" and the digest in
// base64 (44 characters with their padding).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorcat::settings {

using KeyPin = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kKeyPinPrefix = "sha256//";

// The pin the text writes, or nothing when it is not exactly "sha256//"
// and the base64 of 32 bytes.
std::optional<KeyPin> ParseKeyPin(std::string_view text);

// The pin as ParseKeyPin reads it.
std::string KeyPinText(const KeyPin& pin);

}  // namespace qorcat::settings
