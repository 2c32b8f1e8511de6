/*
 * Resolves a setting from the environment variable first, then from the profile text read once at
 * construction.
 */
#include "settings/setting_source.h"

#include <cstdlib>

#include "platform/ini_text.h"
#include "platform/private_profile.h"

namespace qorcat::settings {
namespace {

constexpr std::string_view kSection = "QorCatSSL";

}  // namespace

SettingSource::SettingSource(const std::string& profilePath)
    : profileText_(platform::PrivateProfile(profilePath).ReadText()) {}

SettingLookup SettingSource::Lookup(std::string_view key,
                                    const char* variable) const {
  if (const char* value = std::getenv(variable);
      value != nullptr && *value != '\0') {
    return {value, SettingOrigin::kEnvironment};
  }
  std::string value =
      platform::IniLookup(profileText_, kSection, key).value_or(std::string());
  // A key that is present but empty gives the same default lookup as a missing key, with origin
  // kCompiledIn.
  if (value.empty()) return {};
  return {std::move(value), SettingOrigin::kProfile};
}

}  // namespace qorcat::settings
