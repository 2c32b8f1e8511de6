/*
 * Prints one conversation for the host's log as a header line with the port, byte count and read
 * count, then the library's annotated lines of everything received. A failed handshake or an empty
 * receive gives the header alone.
 */
#include "host-sim/conversation_dump.h"

#include "framing/message_annotation.h"

namespace qorcat::hostsim {

std::vector<std::string> DumpConversation(long number, int port,
                                          const Conversation& conversation) {
  std::string first = "conversation " + std::to_string(number) + " port " +
                      std::to_string(port) + ": ";
  // A failed handshake is reported even when some bytes were received.
  if (!conversation.handshakeCompleted) {
    return {first + "handshake failed"};
  }
  if (conversation.received.empty()) return {first + "received nothing"};
  first += "received " + std::to_string(conversation.received.size()) +
           " bytes in " + std::to_string(conversation.chunks.size()) + " reads";
  if (conversation.resumed) first += ", TLS session resumed";
  std::vector<std::string> lines{std::move(first)};
  for (std::string& line : framing::AnnotateStream(conversation.received)) {
    lines.push_back("  " + std::move(line));
  }
  return lines;
}

}  // namespace qorcat::hostsim
