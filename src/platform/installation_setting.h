// Settings an installation switches on for the library: a key in section
// [QorCatSSL] of the library's profile, which an environment variable of
// the calling process overrides. Read at the start of each call, so a
// change takes effect without reloading the library.
#pragma once

#include <string>
#include <string_view>

#include "platform/private_profile.h"

namespace qorcat::platform {

inline constexpr std::string_view kInstallationSection = "QorCatSSL";

// The environment variable's value when it is set and not empty, else the
// key's value in [QorCatSSL], else empty text.
std::string InstallationSetting(const PrivateProfile& profile,
                                std::string_view key,
                                const char* environmentName);

}  // namespace qorcat::platform
