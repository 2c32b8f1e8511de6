// Where the installation's settings are looked up: the profile's section
// [QorCatSSL], read once, with the environment of the calling process
// over it.
#pragma once

#include <string>
#include <string_view>

namespace qorcat::settings {

// Where a setting's value came from.
enum class SettingOrigin {
  kCompiledIn,   // neither the profile nor the environment set it
  kProfile,      // the key in [QorCatSSL] of the profile
  kEnvironment,  // the environment variable
};

struct SettingLookup {
  std::string value;  // empty when compiled in
  SettingOrigin origin = SettingOrigin::kCompiledIn;

  bool Set() const { return origin != SettingOrigin::kCompiledIn; }
};

class SettingSource {
 public:
  // Reads the profile at profilePath once.
  explicit SettingSource(const std::string& profilePath);

  // The variable's value when it is set and not empty, else the key's
  // value in [QorCatSSL] when it is there and not empty, else nothing.
  SettingLookup Lookup(std::string_view key, const char* variable) const;

  // Lookup's value alone (empty text when neither sets it).
  std::string Value(std::string_view key, const char* variable) const {
    return Lookup(key, variable).value;
  }

 private:
  std::string profileText_;
};

}  // namespace qorcat::settings
