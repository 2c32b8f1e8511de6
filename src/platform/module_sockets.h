// The socket library start-up that loading the library performs once, on
// top of the start-up and clean-up paired within each conversation.
#pragma once

namespace qorcat::platform {

// True when the socket library is usable. Always true on POSIX, where
// sockets need no start-up.
bool StartModuleSockets() noexcept;

}  // namespace qorcat::platform
