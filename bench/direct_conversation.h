// The host conversation written directly on OpenSSL, with the protocol's
// steps, time-outs and pauses: the baseline the library's conversations
// are measured against.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <functional>
#include <span>

#include "transport/exchange_settings.h"
#include "transport/host_exchange.h"

namespace qorcat::bench {

// Connects to 127.0.0.1:port with both socket time-outs at timeoutMs,
// makes a TLS client session on plain OpenSSL (its own socket BIO), runs
// converse(session, descriptor) and tears everything down. Returns
// converse's result, or QORCAT_NO_CONNECTION.
int OverLoopbackTls(int port, int timeoutMs,
                    const std::function<int(SSL*, int)>& converse);

// Sets a socket's receive and send time-outs.
void SetSocketTimeouts(int descriptor, int milliseconds);

// Connects to 127.0.0.1:port, waits for the ready signal, sends request,
// reads the response, sends trailer (ACK x5 when empty) and reads the
// final confirmation. Returns the library's result codes.
int DirectConversation(
    int port, std::span<const std::uint8_t> request,
    std::span<const std::uint8_t> trailer,
    std::span<std::uint8_t, transport::kResponseSize> response,
    const transport::ExchangeTiming& timing = {});

}  // namespace qorcat::bench
