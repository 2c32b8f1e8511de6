// The worker behind H2_Secure_Setup: registers the secure card reader with
// the approval host. Read the reader information from the card-reader
// library, send the setup request on the secure-module port, hand fields 3
// to 6 of the host's response back to the card-reader library. The setup
// stops at the first failure and never repeats or undoes a step; it draws
// no serial number and writes nothing of its own.
#pragma once

#include "secure/setup_request.h"
#include "secure/setup_response.h"

namespace qorcat::dialog {
class TransactionDialog;
}  // namespace qorcat::dialog

namespace qorcat::secure {

// firstId and secondId are zero-terminated texts; only their first 10
// bytes are ever read, and a null pointer counts as an empty text.
// Results: QORCAT_OK; QORCAT_READER_FAILED (card-reader library or one of
// its entry points missing, after a notice; when it is MsrInfoUpdate, the
// host has already taken the request); QORCAT_SETUP_EXCHANGE_FAILED (the
// host conversation did not complete; the reader is not updated);
// QORCAT_READER_UPDATE_FAILED (MsrInfoUpdate returned non-zero).
// The setup goes to the call's host on its secure-module port. The call's
// trace receives the conversation and its messages, the identifiers and
// the reader's keys shown only as their length.
int SecureSetup(dialog::TransactionDialog& dialog, const char* firstId,
                const char* secondId);

// Builds the setup request from texts and carries it through one
// conversation without a signature block; returns the transport's result
// unchanged. On QORCAT_OK the response buffer holds the host's response.
int SetupExchange(dialog::TransactionDialog& dialog, const SetupTexts& texts,
                  SetupResponseBuffer& response);

}  // namespace qorcat::secure
