#include "approval/serial_draw.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "approval/serial_number.h"

namespace qorcat::approval {

SerialDraw::SerialDraw(const platform::PrivateProfile& profile)
    : profile_(profile) {
  try {
    worker_ = std::thread(&SerialDraw::Run, this);
  } catch (const std::system_error&) {
    mayStore_ = true;
    Run();
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return decided_ || finished_; });
  if (decided_) return;
  lock.unlock();
  if (worker_.joinable()) worker_.join();
  throw std::runtime_error("no serial number could be drawn");
}

SerialDraw::~SerialDraw() {
  StartStoring();
  if (worker_.joinable()) worker_.join();
}

void SerialDraw::StartStoring() {
  const std::lock_guard lock(mutex_);
  mayStore_ = true;
  changed_.notify_all();
}

void SerialDraw::AwaitStartStoring() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return mayStore_; });
}

bool SerialDraw::Stored() {
  StartStoring();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return finished_; });
  return stored_;
}

void SerialDraw::Decide(int number) {
  const std::lock_guard lock(mutex_);
  number_ = number;
  decided_ = true;
  changed_.notify_all();
}

void SerialDraw::Run() noexcept {
  bool stored = false;
  try {
    stored = profile_.Update(kSettingsSection, kSerialNumberKey,
                             [this](std::string_view value) {
                               const int number = NextSerialNumber(value);
                               Decide(number);
                               AwaitStartStoring();
                               return std::to_string(number + 1);
                             });
  } catch (...) {
    // Nothing was written; the caller learns it from Stored().
  }
  const std::lock_guard lock(mutex_);
  stored_ = stored;
  finished_ = true;
  changed_.notify_all();
}

}  // namespace qorcat::approval
