// Host messages at the C boundary: built into a caller's buffer from plain
// texts, and data fields read from a caller's message into a caller's
// text buffer. Pointers and sizes come straight from the caller and are
// checked here; results are the QORCAT_ codes of the helper exports.
#pragma once

namespace qorcat::framing {

// The parts a caller gives; a null text counts as empty.
struct CallerMessageTexts {
  const char* terminalId = nullptr;       // at most 8 characters
  const char* transactionCode = nullptr;  // at most 8
  const char* shortCode = nullptr;        // at most 2
  const char* dataFields = nullptr;       // fields joined by FS
};

// Builds the message into message (size bytes) and returns its length, or
// QORCAT_BAD_ARGUMENT / QORCAT_DOES_NOT_FIT with message untouched.
int BuildCallerMessage(const CallerMessageTexts& texts, unsigned char* message,
                       int size) noexcept;

// Copies data field index of the message in the first length bytes of
// message into out (size bytes), zero-terminated; returns the field's
// length or QORCAT_BAD_ARGUMENT, QORCAT_MALFORMED_MESSAGE,
// QORCAT_NO_SUCH_FIELD or QORCAT_DOES_NOT_FIT (out then holds an empty
// text when it can).
int ReadCallerField(const unsigned char* message, int length, int index,
                    char* out, int size) noexcept;

}  // namespace qorcat::framing
