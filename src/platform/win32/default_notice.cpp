#include "platform/default_notice.h"

#include <windows.h>

#include <string>

namespace qorcat::platform {
namespace {

// The text in UTF-16, so that it reads right whatever the system's code
// page; empty when it cannot be converted.
std::wstring Utf16(std::string_view utf8Text) {
  if (utf8Text.empty() || utf8Text.size() > 0x7FFFFFFF) return {};
  const int length = static_cast<int>(utf8Text.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), length, wide.data(),
                        needed);
  return wide;
}

}  // namespace

// A modal message box with an OK button, owned by no window.
void ShowNoticeByDefault(std::string_view utf8Text) noexcept {
  try {
    const std::wstring text = Utf16(utf8Text);
    ::MessageBoxW(nullptr, text.c_str(), L"QorCatSSL", MB_OK);
  } catch (...) {
    // Out of memory for the conversion: nothing more can be shown.
  }
}

// A message box would stop the call until the operator closes it.
void ShowNoticeByDefaultWithoutWaiting(std::string_view utf8Text) noexcept {
  try {
    const std::wstring text = Utf16(utf8Text) + L"\n";
    ::OutputDebugStringW(text.c_str());
  } catch (...) {
    // Out of memory for the conversion: nothing more can be shown.
  }
}

}  // namespace qorcat::platform
