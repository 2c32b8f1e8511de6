// The approval host's side of an approval or reversal conversation: it
// checks the request's frame and CRC and declines a request whose frame is
// wrong, answers a sound one with a reply, opens a received signature
// block and keeps the signature as a PNG image.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host-sim/host_behaviour.h"
#include "host-sim/host_simulator.h"

namespace qorcat::hostsim {

struct ApprovalHostOptions {
  // The reply to every request; empty: a reply built from the request.
  Bytes reply;
  // Requests (not reversals) from this terminal are answered with DLE DLE,
  // which breaks the conversation off after the request went out.
  std::string breakOffTerminal;
  // Requests from this terminal are broken off too, and so is the first
  // try of each of their reversals (told apart by serial number): the
  // client owes the reversal, and a later try delivers it.
  std::string oweReversalsTerminal;
  // Where received signatures are written as PNG images; empty: nowhere.
  std::string signatureDirectory;
  // Receives one line for each thing the host noticed.
  std::function<void(const std::string&)> note;
  // Answers requests whatever their frame (STX, length digits, ETX, CRC)
  // instead of declining those a host would refuse.
  bool lenient = false;
  // When set, approval requests meet what it says (the web console's
  // controls), after the frame check and before the terminals above.
  std::shared_ptr<BehaviourSwitch> behaviour;
};

// Offset of the serial number of the approval a reversal reverses.
inline constexpr std::size_t kReversedSerialOffset = 48;

// The reply code of a decline for a request whose frame is wrong.
inline constexpr std::string_view kFrameRefusedCode = "9000";

// Why a host refuses request ("frame refused: no STX, CRC wrong"), naming
// every check of STX, length digits, ETX and CRC that fails; empty when
// the frame is sound.
std::string FrameRefusal(std::span<const std::uint8_t> request);

// A decline of request: its header, reply code kFrameRefusedCode, an empty
// approval number and reason as data field 3.
Bytes DeclineReply(std::span<const std::uint8_t> request,
                   std::string_view reason);

// ApprovalReply for a sound request; DeclineReply naming the failed checks
// otherwise, unless lenient. note receives the decline's reason.
Bytes AnswerRequest(std::span<const std::uint8_t> request, bool lenient,
                    const std::function<void(const std::string&)>& note);

// A reply to request: its header with code "00", reply code "0000", an
// approval number and a short text ("APPROVED", or "REVERSED" for an R2).
Bytes ApprovalReply(std::span<const std::uint8_t> request);

// A decline of request with replyCode, an empty approval number and the
// text "DECLINED".
Bytes DeclineWithCode(std::span<const std::uint8_t> request,
                      std::string_view replyCode);

// Ready signal; the request answered (or not, or late) as the options and
// the behaviour switch say; the confirmation of the trailer. Each
// conversation tells its outcome (TellConversationOutcome).
Script ApprovalConversation(ApprovalHostOptions options);

// Opens a received SIGK block and, when directory is not empty, writes its
// picture there as signature-SERIAL.png. Says what happened, in one line.
std::string KeepSignature(std::span<const std::uint8_t> trailer,
                          const std::string& directory,
                          const std::string& serial);

}  // namespace qorcat::hostsim
