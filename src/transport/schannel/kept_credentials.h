// Schannel resumes a TLS session by itself when a handshake uses the
// credentials and the target name of an earlier one. Keeping a completed
// conversation's credentials under its session key (host and port, CA file,
// oldest version) across calls is how the DLL reuses sessions; forgetting
// them is how it stops. Kept in the library's memory until it unloads.
#pragma once

#include <memory>
#include <string>

#include "transport/schannel/handles.h"

namespace qorcat::transport {

// The credentials kept for the key; null when none are.
std::shared_ptr<CredentialsHandle> KeptCredentials(const std::string& key);

// Keeps the credentials of a completed conversation for the key.
void KeepCredentials(const std::string& key,
                     std::shared_ptr<CredentialsHandle> credentials);

// Forgets the key's credentials, and with them the sessions Schannel holds
// for them.
void ForgetCredentials(const std::string& key);

}  // namespace qorcat::transport
