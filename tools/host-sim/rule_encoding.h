// How the simulated host turns a rule file into text a data block can carry:
// gzip, then base64. The gzip member holds the content in stored (not
// compressed) deflate blocks: any gzip reader inflates it, and the host
// needs no compression library of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host-sim/host_simulator.h"

namespace qorcat::hostsim {

// One gzip member of content.
Bytes GzipStored(std::span<const std::uint8_t> content);

// Base64 text of bytes (standard alphabet, "=" padding, no line breaks).
std::string Base64(std::span<const std::uint8_t> bytes);

}  // namespace qorcat::hostsim
