/*
 * Looks up one installation setting, reading the environment before the profile on every call.
 */
#include "platform/installation_setting.h"

#include <cstdlib>

namespace qorcat::platform {

std::string InstallationSetting(const PrivateProfile& profile,
                                std::string_view key,
                                const char* environmentName) {
  // An empty variable falls through to the profile, so setting one to empty text overrides
  // nothing.
  if (const char* value = std::getenv(environmentName);
      value != nullptr && *value != '\0') {
    return value;
  }
  return profile.ReadString(kInstallationSection, key);
}

}  // namespace qorcat::platform
