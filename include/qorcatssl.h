/*
 * QorCatSSL - card-payment approval client library.
 *
 * The approvals, the setup and the rule download each perform one
 * complete, blocking conversation with the approval host over TCP and TLS
 * on the caller's thread and return an integer result; sending owed
 * reversals performs one for each reversal it sends. These calls are
 * serialized inside the library: a second thread that calls while a
 * conversation runs waits for it to end. The helpers at the end of this
 * header (version, result texts, building and reading host messages) talk
 * to nobody and never wait.
 *
 * Each export exists twice: the plain name (C calling convention) and a
 * VB_ twin (the Windows standard calling convention on 32-bit Windows; the
 * same convention as the plain name everywhere else). Both behave
 * identically.
 *
 * Buffers:
 *   request     the caller's host message, modified in place (serial number
 *               at offsets 28-31 and the CRC-16 in its last two bytes);
 *               requestLength counts every byte, CRC included, 47..9999.
 *   response    at least QORCAT_RESPONSE_SIZE (2048) bytes; receives the
 *               host's reply (not terminated; read its own length digits).
 *   completion  at least QORCAT_COMPLETION_SIZE (934) bytes.
 */
#ifndef QORCATSSL_H
#define QORCATSSL_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* The DLL's module-definition file exports the names undecorated. */
#if defined(QORCAT_BUILDING_LIBRARY)
#define QORCAT_API
#else
#define QORCAT_API __declspec(dllimport)
#endif
#elif defined(QORCAT_BUILDING_LIBRARY)
#define QORCAT_API __attribute__((visibility("default")))
#else
#define QORCAT_API
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define QORCAT_CDECL __cdecl
#define QORCAT_STDCALL __stdcall
#else
#define QORCAT_CDECL
#define QORCAT_STDCALL
#endif

#define QORCAT_RESPONSE_SIZE 2048
#define QORCAT_COMPLETION_SIZE 934

/* Results. Which export returns which is listed with each export below. */
enum QorCatResult {
  /* The conversation completed; the response buffer holds the reply. */
  QORCAT_OK = 0,
  /* The request was sent but the conversation did not complete (no reply,
   * a reply starting with DLE DLE, a missing or wrong final confirmation).
   * The host may have acted on the request. */
  QORCAT_INCOMPLETE = 1,
  /* The signature block could not be built; nothing was sent. */
  QORCAT_SIGNATURE_FAILED = 2,
  /* Incomplete approval whose transaction code needs no reversal ('a'). */
  QORCAT_INCOMPLETE_NOT_REVERSED = 97,
  /* Incomplete approval; its reversal was sent but did not complete, so a
   * reversal is still owed ('b'). */
  QORCAT_REVERSAL_INCOMPLETE = 98,
  /* Incomplete approval; its reversal completed ('c'). */
  QORCAT_REVERSED = 99,
  /* Rule download: an internal failure ended the conversation. The same
   * value as QORCAT_REVERSED, which only approvals return. */
  QORCAT_DOWNLOAD_BROKEN_OFF = 99,
  /* Setup: the card-reader library could not be loaded or used. */
  QORCAT_READER_FAILED = -1,
  /* The 'B' signature file cannot be opened or read as a regular file. */
  QORCAT_SIGNATURE_FILE_MISSING = -2,
  /* Setup: the exchange with the host did not complete. */
  QORCAT_SETUP_EXCHANGE_FAILED = -3,
  /* Setup: the card-reader library refused the host's answer. */
  QORCAT_READER_UPDATE_FAILED = -4,
  /* The host's ready signal was missing or wrong; nothing was sent. */
  QORCAT_NO_READY_SIGNAL = -11,
  /* No TCP connection within 5 seconds; nothing was sent. */
  QORCAT_NO_CONNECTION = -22,
  /* The socket time-outs could not be set; nothing was sent. */
  QORCAT_TIMEOUTS_NOT_SET = -23,
  /* The library refused the arguments (null pointer, request length below
   * 47 or above 9999); nothing was stamped or sent and no serial number
   * was consumed. */
  QORCAT_BAD_REQUEST = -30,
  /* An internal failure ended the call before the request was sent: memory
   * ran out, or the serial number could not be written to disk. */
  QORCAT_INTERNAL_FAILURE = -31,
  /* Signature block failures, like QORCAT_SIGNATURE_FILE_MISSING: the
   * approval returns QORCAT_SIGNATURE_FAILED and its notice names the code.
   * Nothing is read or written beyond the bounds stated here. */
  /* A 'P' or 'K' payload longer than 1266 bytes (the signature block holds
   * at most 1280 bytes: 13 header bytes, the payload, a check byte). */
  QORCAT_SIGNATURE_TOO_LONG = -40,
  /* A 'B' path of 1024 bytes or more (signatureLength counts its bytes; the
   * path ends at its first zero byte, if any, within them). */
  QORCAT_SIGNATURE_PATH_TOO_LONG = -41,
  /* A 'B' file shorter than 1086 bytes: a bitmap image is a 62-byte header
   * and 1024 bytes of pixels. */
  QORCAT_SIGNATURE_FILE_TOO_SHORT = -42,
  /* A 'C' image whose signatureLength is below 1086. For 'C',
   * signatureLength is the length of the image in memory; its first 1086
   * bytes are read, never more than signatureLength. */
  QORCAT_SIGNATURE_IMAGE_TOO_SHORT = -43,
  /* Results of the helpers QorCat_Version, QorCat_ResultText,
   * QorCat_BuildMessage and QorCat_MessageField (which return a length,
   * 0 or more, when they succeed). On every one of these results nothing is
   * written beyond out[0], which is set to 0 (an empty text) when out is not
   * null and size is at least 1; a message buffer is left untouched. */
  /* A null out or message pointer, a size below 1, a negative length, or a
   * header text longer than its place in the message. */
  QORCAT_BAD_ARGUMENT = -50,
  /* The output and its terminating zero byte (for a message: the message)
   * do not fit in size bytes, or a message would exceed 9999 bytes. */
  QORCAT_DOES_NOT_FIT = -51,
  /* The bytes are not a host message: no STX at offset 0, length digits
   * that are not four decimal digits, a declared length below 47 or beyond
   * the bytes given, no ETX three bytes before the declared end, or no FS
   * at offset 44. */
  QORCAT_MALFORMED_MESSAGE = -52,
  /* The message has no data field with that index. */
  QORCAT_NO_SUCH_FIELD = -53
};

/* Card approval on port 6002.
 * signatureType points to one character: 'P', 'K' (ready payload), 'B'
 * (bitmap file path) or 'C' (bitmap in memory); signatureLength <= 0 means
 * no signature.
 * Results: QORCAT_OK, QORCAT_NO_READY_SIGNAL, QORCAT_NO_CONNECTION,
 * QORCAT_TIMEOUTS_NOT_SET, QORCAT_BAD_REQUEST, QORCAT_INTERNAL_FAILURE,
 * QORCAT_SIGNATURE_FAILED, QORCAT_INCOMPLETE_NOT_REVERSED,
 * QORCAT_REVERSAL_INCOMPLETE, QORCAT_REVERSED.
 * When the request went out but the conversation did not complete, a
 * transaction code holding D1, E1, CC, MS, M3, MC, D3, CU or P1 (first in
 * that order wins) is reversed automatically with a serial number of its
 * own, written into request offsets 28-31: QORCAT_REVERSED (response holds
 * the reply to the reversal) or QORCAT_REVERSAL_INCOMPLETE; other codes
 * give QORCAT_INCOMPLETE_NOT_REVERSED. Both of the latter zero the first
 * four response bytes. With owed reversals switched on (see
 * QorCat_SendOwedReversals), a reversal left incomplete is first kept in
 * the journal, or a notice says that it could not be.
 * A signature block that cannot be built (see the QORCAT_SIGNATURE_
 * results above) gives QORCAT_SIGNATURE_FAILED after a notice naming the
 * code; the serial number stays consumed and nothing is sent. With a
 * signature, signatureType and signatureData must not be null. */
QORCAT_API int QORCAT_CDECL Qor_Approval(unsigned char *request,
                                         int requestLength,
                                         const char *signatureType,
                                         const unsigned char *signatureData,
                                         int signatureLength,
                                         unsigned char *response);
QORCAT_API int QORCAT_STDCALL
VB_Qor_Approval(unsigned char *request, int requestLength,
                const char *signatureType, const unsigned char *signatureData,
                int signatureLength, unsigned char *response);

/* Secure-module approval on port 17003; arguments and results as
 * Qor_Approval. */
QORCAT_API int QORCAT_CDECL H2_Qor_Approval(unsigned char *request,
                                            int requestLength,
                                            const char *signatureType,
                                            const unsigned char *signatureData,
                                            int signatureLength,
                                            unsigned char *response);
QORCAT_API int QORCAT_STDCALL VB_H2_Qor_Approval(
    unsigned char *request, int requestLength, const char *signatureType,
    const unsigned char *signatureData, int signatureLength,
    unsigned char *response);

/* Secure card-reader setup on port 17003: asks the card-reader library
 * (libQorMSR32.so, or QorMSR32.dll on Windows, found through the loader's
 * normal search such as LD_LIBRARY_PATH or the DLL search order) for its
 * reader information with MsrGetInfo, registers
 * the reader with the host, and hands fields 3 to 6 of the host's answer to
 * the library's MsrInfoUpdate. The library is loaded and released once for
 * each of the two calls.
 * firstId and secondId are zero-terminated texts of which at most the
 * first 10 bytes are read; a null pointer counts as an empty text. The
 * third argument is not used. Nothing is written into the caller's memory.
 * Results:
 *   QORCAT_OK                     the host answered and MsrInfoUpdate
 *                                 returned 0.
 *   QORCAT_READER_FAILED          the card-reader library or one of its two
 *                                 functions is missing; one notice names
 *                                 it. When MsrInfoUpdate is missing, the
 *                                 host has already taken the request.
 *   QORCAT_SETUP_EXCHANGE_FAILED  the conversation with the host did not
 *                                 complete; MsrInfoUpdate was not called.
 *   QORCAT_READER_UPDATE_FAILED   MsrInfoUpdate returned non-zero.
 *   QORCAT_INTERNAL_FAILURE       an internal failure ended the call. */
QORCAT_API int QORCAT_CDECL H2_Secure_Setup(const char *firstId,
                                            const char *secondId,
                                            const char *unused);
QORCAT_API int QORCAT_STDCALL VB_H2_Secure_Setup(const char *firstId,
                                                 const char *secondId,
                                                 const char *unused);

/* Rule download on port 6002. The request (requestLength bytes, 47..9999,
 * its last two bytes spare) is stamped with its CRC only: no serial number
 * is drawn and nothing else in it changes. After the host's ready signal
 * the request goes out; every data block the host then sends is
 * acknowledged with ACK x5. A block with reply code "0000" carries one rule
 * record, stored as a file in directory through libGZIPToolKit.so or
 * GZIPToolKit.dll (base64 gzip content is stored inflated); any other
 * block stores nothing. When
 * the host signals the end of the data (ACK x5), the library sends a
 * completion message and waits for the final confirmation (ESC at index 1).
 *
 * directory: zero-terminated, at most 258 characters (one "/" is appended,
 * a backslash on Windows, and the toolkit takes 259), not empty. Files are
 * written only inside it:
 * a record whose file name is not a plain name ("", ".", "..", or holding
 * "/", "\" or a control character) is refused by the toolkit.
 *
 * completion: at least QORCAT_COMPLETION_SIZE (934) bytes. Receives a copy
 * of the completion message exactly when it was sent, whatever the final
 * confirmation then says; otherwise it is left as passed. Layout: STX,
 * 09 34, request bytes 3-41, 08 91, FS, the last block's reply code (4
 * bytes, zero where shorter), FS, local date and time YYYYMMDDhhmmss, FS,
 * the block tag of the last block that carried a record (15 bytes, zero
 * where shorter; 15 spaces after a failed block), FS, the terminal
 * identifier (request bytes 3-10) padded with spaces to 20, "0", the
 * received file names as sent by the host (24 or 25 characters each,
 * padding kept) padded with spaces to 829 characters (names past 829
 * characters are cut; a failed block replaces the list by spaces), ETX at
 * 931 and the CRC-16 at 932-933.
 *
 * Results:
 *   QORCAT_OK               every block handled, the completion message
 *                           sent and the final confirmation recognised.
 *   QORCAT_INCOMPLETE       after the request was sent: a block did not
 *                           arrive within 20 seconds or the read failed, a
 *                           record could not be stored (the download ends
 *                           without acknowledging that block and without a
 *                           completion message), an acknowledgement could
 *                           not be written, or the final confirmation was
 *                           missing or wrong. Files stored before stay.
 *   QORCAT_DOWNLOAD_BROKEN_OFF (99)
 *                           an internal failure (such as memory exhaustion)
 *                           ended the conversation; QORCAT_INCOMPLETE
 *                           instead when the request had gone out short.
 *   QORCAT_NO_READY_SIGNAL, QORCAT_NO_CONNECTION, QORCAT_TIMEOUTS_NOT_SET
 *                           nothing was sent.
 *   QORCAT_BAD_REQUEST      null request, directory or completion, request
 *                           length out of 47..9999, directory empty or
 *                           longer than 258 characters; nothing was
 *                           stamped or sent.
 *   QORCAT_INTERNAL_FAILURE an internal failure before the conversation
 *                           began; nothing was sent. */
QORCAT_API int QORCAT_CDECL Qor_RuleDownload(unsigned char *request,
                                             int requestLength,
                                             const char *directory,
                                             unsigned char *completion);
QORCAT_API int QORCAT_STDCALL VB_Qor_RuleDownload(unsigned char *request,
                                                  int requestLength,
                                                  const char *directory,
                                                  unsigned char *completion);

/* Operator notices. By default each text is written as one UTF-8 line to
 * standard error; on Windows it is shown in a modal message box, except the
 * one notice that a trace directory cannot be written, which goes to the
 * debugger output there so that it never holds up a call. A handler
 * receives every text (UTF-8, zero-terminated) with the context given here;
 * a null handler restores the default. The handler runs on the calling
 * thread, inside the export that shows the notice, and must not call the
 * library's exports itself (the export it runs in holds the library's call
 * lock). */
typedef void (*QorCatNoticeHandler)(const char *utf8Text, void *context);
QORCAT_API void QORCAT_CDECL
QorCat_SetNoticeHandler(QorCatNoticeHandler handler, void *context);

/* Owed reversals. When the installation switches them on (OwedReversals=1
 * in section [QorCatSSL] of the profile, or environment
 * QORCAT_OWED_REVERSALS=1), an approval that returns
 * QORCAT_REVERSAL_INCOMPLETE (98) first records the reversal it could not
 * deliver, sealed, in the journal QorCatSSL.owed beside the profile.
 *
 * QorCat_SendOwedReversals sends the recorded reversals, oldest first, each
 * in a conversation of its own on the port it was meant for, byte for byte
 * as first tried (same serial number, same CRC). A reversal leaves the
 * journal only when its conversation completes; the call stops at the
 * first one that does not, so the order is kept. It sends whatever the
 * journal holds, whether or not the switch is still on. Two processes
 * calling it at once never send the same reversal twice: the second waits
 * for the first.
 *
 * stillOwed: may be null; receives the number of records left in the
 * journal, or -1 when the journal cannot be read.
 * Results:
 *   QORCAT_OK               the journal is empty.
 *   QORCAT_INCOMPLETE       something is still owed: a reversal's
 *                           conversation did not complete, a record does
 *                           not open (a notice names it; it is kept, never
 *                           sent), a delivered one could not be removed
 *                           (a notice names it; it stays, to be sent again),
 *                           or memory ran out.
 *   QORCAT_NO_READY_SIGNAL, QORCAT_NO_CONNECTION, QORCAT_TIMEOUTS_NOT_SET
 *                           the first reversal not delivered did not reach
 *                           the host; it and all later ones are kept.
 *   QORCAT_INTERNAL_FAILURE the journal cannot be read (a notice says so),
 *                           or memory ran out before it was read; nothing
 *                           was sent. */
QORCAT_API int QORCAT_CDECL QorCat_SendOwedReversals(int *stillOwed);
QORCAT_API int QORCAT_STDCALL VB_QorCat_SendOwedReversals(int *stillOwed);

/* Helpers for building and reading host messages, and for the version and
 * result texts. They take no lock, touch no socket or file and may be
 * called from any thread at any time, also from a notice handler. Every
 * output is bounded by size: nothing is ever written at or past
 * out[size]. Texts are zero-terminated; a message is not (its length is
 * the result). Each returns the length written (0 or more, without the
 * terminating zero) or a negative result: QORCAT_BAD_ARGUMENT,
 * QORCAT_DOES_NOT_FIT, QORCAT_MALFORMED_MESSAGE or QORCAT_NO_SUCH_FIELD.
 *
 * Host message layout (requests and replies alike). Offsets count from
 * the first byte; N is the total length; BCD is packed BCD, two decimal
 * digits a byte, tens in the high four bits (1234 is 0x12 0x34).
 *
 *   offset  width  content                            encoding
 *   0       1      STX                                0x02
 *   1       2      total length N, CRC included       4 digits BCD
 *   3       8      terminal identifier                ASCII, space-padded
 *   11      1      indicator: ' ' ('N' in a reversal) ASCII
 *   12      16     further header characters          ASCII spaces
 *   28      4      serial number                      4 ASCII digits
 *   32      8      transaction code                   ASCII, space-padded
 *   40      2      short code                         ASCII, space-padded
 *   42      2      N - 41                             4 digits BCD
 *   44      1      FS, start of the data area         0x1C
 *   45      ...    data fields, FS between them       bytes, no 0x00 or FS
 *   N-3     1      ETX                                0x03
 *   N-2     2      CRC-16 of offsets 0 to N-3         high byte first
 *
 * Data field k (k >= 1) is the text after the k-th FS, the one at offset
 * 44 being the first, up to the next FS (or ETX). The CRC-16 has
 * polynomial 0x8005, initial value 0, no reflection and no final XOR
 * (CRC-16/UMTS). The approvals overwrite offsets 28-31 with a fresh serial
 * number and the last two bytes with the CRC; everything else is the
 * caller's.
 *
 * What the approvals read from a request: the transaction code (is an
 * approval that did not complete reversed: when it contains D1, E1, CC,
 * MS, M3, MC, D3, CU or P1, or its third character is '!'); data field 3,
 * the card data, whose first character is not part of the account and
 * whose account runs to the first '=' (the whole field when there is
 * none); data field 5, the amount, 12 digits zero-padded on the left. The
 * other fields are the host's to define and are sent as they are. See
 * docs/host-message.md.
 *
 * Example: QorCat_BuildMessage("TERM0001", "D1", "D1", "01\x1C" "1004",
 * message, 64) returns 55 and writes
 *   02 | 00 55 | "TERM0001" | " " | 16 spaces | "0000" | "D1      " |
 *   "D1" | 00 14 | 1C "01" 1C "1004" | 03 | 36 DC
 * (offsets 0, 1, 3, 11, 12, 28, 32, 40, 42, 44, 52, 53); field 2 of it
 * reads "1004". docs/host-message.md explains it byte by byte.
 */

/* The library's version, "1.3.0.1", into out (size bytes). */
QORCAT_API int QORCAT_CDECL QorCat_Version(char *out, int size);
QORCAT_API int QORCAT_STDCALL VB_QorCat_Version(char *out, int size);

/* A short English text (UTF-8, one line) for any result of this header
 * into out (size bytes); "unknown result" for other values. */
QORCAT_API int QORCAT_CDECL QorCat_ResultText(int result, char *out, int size);
QORCAT_API int QORCAT_STDCALL VB_QorCat_ResultText(int result, char *out,
                                                   int size);

/* Builds a complete host message into message (size bytes): STX, the
 * length digits, terminalId (at most 8 characters), indicator ' ', spaces
 * at 12-27, serial "0000" (an approval writes its own), transactionCode
 * (at most 8), shortCode (at most 2), the second length, FS, dataFields,
 * ETX and the CRC-16. Shorter texts are padded with spaces; longer ones
 * are refused (QORCAT_BAD_ARGUMENT), never cut. A null text counts as
 * empty.
 * dataFields: the data fields joined by FS (0x1C), zero-terminated, for
 * example "01\x1C" "0000\x1C" "1004" for the three fields 01, 0000 and
 * 1004 (Visual Basic: "01" & Chr(28) & "0000" & Chr(28) & "1004"; Python
 * and C#: "\x1c".join(...) / string.Join("\x1c", ...)).
 * Returns the message's length N (48 or more), ready to pass to
 * Qor_Approval as requestLength; QORCAT_DOES_NOT_FIT when N exceeds size
 * or 9999, with message untouched. */
QORCAT_API int QORCAT_CDECL QorCat_BuildMessage(
    const char *terminalId, const char *transactionCode, const char *shortCode,
    const char *dataFields, unsigned char *message, int size);
QORCAT_API int QORCAT_STDCALL VB_QorCat_BuildMessage(
    const char *terminalId, const char *transactionCode, const char *shortCode,
    const char *dataFields, unsigned char *message, int size);

/* Reads data field index (1 = the first, after the FS at offset 44) of the
 * host message in the first length bytes of message (a reply in the
 * response buffer: pass the buffer's size, QORCAT_RESPONSE_SIZE) into out
 * (size bytes), zero-terminated. The message ends where its own length
 * digits say; its frame is checked (QORCAT_MALFORMED_MESSAGE), its CRC
 * is not. An index below 1 or past the last field gives
 * QORCAT_NO_SUCH_FIELD; a field longer than size - 1 gives
 * QORCAT_DOES_NOT_FIT. */
QORCAT_API int QORCAT_CDECL QorCat_MessageField(const unsigned char *message,
                                                int length, int index,
                                                char *out, int size);
QORCAT_API int QORCAT_STDCALL VB_QorCat_MessageField(
    const unsigned char *message, int length, int index, char *out, int size);

#ifdef __cplusplus
}
#endif

#endif /* QORCATSSL_H */
