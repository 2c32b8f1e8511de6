// What loading the library does: start the socket library, and tell the
// operator when that fails.
#pragma once

namespace qorcat::frame {

// "Windows 소켓 초기화에 실패하였습니다." (socket initialisation failed)
inline constexpr char kSocketStartupFailedText[] =
    "Windows 소켓 초기화에 실패하였습니다.";

// Returns false, after the notice, when the socket library cannot start.
bool StartModule() noexcept;

}  // namespace qorcat::frame
