// What both builds share of the private profile: the file is read and
// edited by the library's own INI text code and replaced whole, so a
// profile written by one build is byte for byte the other's, and a crash
// at any moment leaves the old file or the new one, never an empty one.
#include "platform/private_profile.h"

#include <optional>

#include "platform/file_io.h"
#include "platform/ini_text.h"
#include "platform/notice.h"

namespace qorcat::platform {
namespace {

// "The settings file cannot be read: " and its path.
constexpr char kProfileUnreadableText[] = "설정 파일을 읽을 수 없습니다: ";

// The profile's text: empty when there is no file yet, nothing when a
// file is there but cannot be read (it must then not be overwritten).
std::optional<std::string> ReadProfileText(const std::string& file) {
  if (auto text = ReadWholeFile(file)) return text;
  if (FileExists(file)) return std::nullopt;
  return std::string();
}

}  // namespace

PrivateProfile::PrivateProfile(std::string path) : path_(std::move(path)) {}

std::string PrivateProfile::ReadString(std::string_view section,
                                       std::string_view key) const {
  return IniLookup(ReadText(), section, key).value_or(std::string());
}

std::string PrivateProfile::ReadText() const {
  return ReadWholeFile(ProfileFilePath(path_)).value_or(std::string());
}

bool PrivateProfile::WriteString(std::string_view section, std::string_view key,
                                 std::string_view value) const {
  return Update(section, key,
                [value](std::string_view) { return std::string(value); });
}

bool PrivateProfile::Update(
    std::string_view section, std::string_view key,
    const std::function<std::string(std::string_view stored)>& decide) const {
  ProfileUpdate update(*this, section, key, decide);
  return update.Flush();
}

// The profile's new text, written and flushed by Flush(); nothing when the
// file could not be read.
struct ProfileUpdate::PendingWrite {
  std::string file;
  std::optional<std::string> text;
};

ProfileUpdate::ProfileUpdate(
    const PrivateProfile& profile, std::string_view section,
    std::string_view key,
    const std::function<std::string(std::string_view stored)>& decide)
    : lock_(profile) {
  std::string file = ProfileFilePath(profile.Path());
  std::optional<std::string> text = ReadProfileText(file);
  // A profile that cannot be read is not decided on: its value is unknown.
  if (!text) {
    ShowNotice(kProfileUnreadableText + file);
  } else {
    const std::string value =
        decide(IniLookup(*text, section, key).value_or(std::string()));
    text = IniAssign(*text, section, key, value);
  }
  pending_ = std::make_unique<PendingWrite>(
      PendingWrite{std::move(file), std::move(text)});
}

ProfileUpdate::~ProfileUpdate() = default;

bool ProfileUpdate::Flush() {
  if (pending_ == nullptr) return false;
  // Taken, so that a second Flush() finds nothing to write.
  const std::unique_ptr<PendingWrite> pending = std::move(pending_);
  if (!pending->text) return false;
  // Every writer of the profile holds its lock, as this update does: a
  // temporary file beside it is a killed writer's.
  RemoveLeftoverTemporaries(pending->file);
  // Directories are made only when the profile's is missing: every draw
  // comes here.
  if (!FileExists(ProfileDirectory(pending->file)) &&
      !EnsureParentDirectory(pending->file)) {
    return false;
  }
  return WriteFileAtomically(pending->file, *pending->text);
}

}  // namespace qorcat::platform
