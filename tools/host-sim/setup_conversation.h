// The host's side of a secure-module setup: it recognises the setup
// request by its frame, CRC and fixed header, and answers with the four
// fields the card-reader library is to receive.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host-sim/host_simulator.h"

namespace qorcat::hostsim {

// Data fields 3 to 6 of the host's answer to a setup request.
struct SetupAnswer {
  std::string field3 = "0123456789ABCDEF0123456789ABCDEF";
  std::string field4 = "FEDCBA9876543210FEDCBA9876543210";
  std::string field5 = "001";
  std::string field6 = "20250101093000";
};

// True when request is a complete setup request: STX, its own length N
// (99 to 119, odd) in its two BCD digits, ETX at N - 3 followed by the
// CRC-16 of everything before it, and, after a first identifier of
// (N - 99) / 2 characters, "NAPS0000H000000000082", "EK      ", "EK",
// 00 64, FS "H" FS.
bool IsSetupRequest(std::span<const std::uint8_t> request);

// The first identifier a setup request carries (empty when it is none).
std::string_view SetupFirstId(std::span<const std::uint8_t> request);

// The answer: a host message with terminalId in its header and the data
// fields "H", "00", fields 3 to 6 and a last field of spaces. That filler
// is as long as it takes to keep every header byte non-zero (the length
// digits included), since the client reads the answer as one text from
// its first byte.
Bytes SetupResponse(const SetupAnswer& answer, std::string_view terminalId);

// `other` with setup requests answered: its first respond step (the one
// that answers the request) gives SetupResponse(answer) for a setup
// request and answers anything else as before.
Script WithSetupAnswers(Script other, SetupAnswer answer);

// Ready signal; a setup request is answered with SetupResponse(answer)
// and anything else echoed; then the confirmation for the trailer.
Script SetupConversation(SetupAnswer answer = {});

}  // namespace qorcat::hostsim
