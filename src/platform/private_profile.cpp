#include "platform/private_profile.h"

namespace qorcat::platform {

bool PrivateProfile::Update(
    std::string_view section, std::string_view key,
    const std::function<std::string(std::string_view stored)>& decide) const {
  ProfileUpdate update(*this, section, key, decide);
  return update.Flush();
}

}  // namespace qorcat::platform
