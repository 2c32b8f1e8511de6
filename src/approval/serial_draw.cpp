#include "approval/serial_draw.h"

#include <string>
#include <system_error>

#include "approval/serial_number.h"

namespace qorcat::approval {
namespace {

// False when the write or its flush failed, or memory ran out on the way:
// then the successor is not known to be on disk.
bool StoreWithoutThrowing(platform::ProfileUpdate& update) noexcept {
  try {
    return update.Flush();
  } catch (...) {
    return false;
  }
}

}  // namespace

SerialDraw::SerialDraw(const platform::PrivateProfile& profile) {
  update_.emplace(profile, kSettingsSection, kSerialNumberKey,
                  [this](std::string_view stored) {
                    number_ = NextSerialNumber(stored);
                    return std::to_string(number_ + 1);
                  });
}

SerialDraw::~SerialDraw() { Stored(); }

void SerialDraw::StartStoring() {
  if (!update_ || storer_.joinable()) return;
  try {
    storer_ = std::thread([this] { stored_ = StoreWithoutThrowing(*update_); });
  } catch (const std::system_error&) {
    // No thread to spare: Stored() stores on the caller's thread.
  }
}

bool SerialDraw::Stored() {
  if (!update_) return stored_;
  if (storer_.joinable()) {
    storer_.join();
  } else {
    stored_ = StoreWithoutThrowing(*update_);
  }
  // Releases the profile's lock on the thread that took it.
  update_.reset();
  return stored_;
}

}  // namespace qorcat::approval
