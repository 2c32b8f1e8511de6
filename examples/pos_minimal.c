/*
 * pos_minimal: one card approval through libQorCatSSL.so, made the way a
 * point-of-sale program makes it, in plain C.
 *
 *   pos_minimal [TERMINAL [AMOUNT]]
 *
 * TERMINAL is the terminal identifier (at most 8 characters, default
 * POS00001); AMOUNT the amount in the smallest currency unit (at most 12
 * digits, default 1004).
 *
 * The program builds the request message by hand, calls Qor_Approval, tells
 * the operator what the result means and prints the host's reply. Its exit
 * status says what the POS must do next:
 *   0  approved: complete the sale
 *   1  the host answered but did not approve: the sale is declined
 *   2  nothing reached the host: the sale did not happen; try again later
 *   3  the conversation broke off and the approval was cancelled (reversed,
 *      or of a kind that needs no reversal): the sale did not happen
 *   4  the host may hold an approval nobody cancelled (a reversal is still
 *      owed, or the request went out without an answer): the operator was
 *      told and must settle it before the next sale
 *   5  the request or the library failed: fix the program
 *   64 wrong arguments
 *
 * Build it against the installed library, either with pkg-config:
 *   cc -std=c11 pos_minimal.c $(pkg-config --cflags --libs qorcatssl)
 * or with CMake (CMakeLists.txt next to this file):
 *   cmake -S . -B build && cmake --build build
 *
 * The host address is compiled into the library (127.0.0.1 unless the
 * library was configured otherwise); the serial-number profile is the file
 * named by QORCATSSL_PROFILE, or the library's default.
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "qorcatssl.h"

/* A host message: a 44-byte header (offsets 0 to 43), the data fields
 * each preceded by FS, ETX and a two-byte CRC-16.
 *    0      STX
 *    1-2    total length (CRC included) as four BCD digits
 *    3-10   terminal identifier, padded with spaces
 *   11      indicator: a space for a card sale
 *   12-27   spaces
 *   28-31   serial number: the library writes it
 *   32-39   transaction code, padded with spaces
 *   40-41   transaction code again, its first two characters
 *   42-43   total length minus 41 as four BCD digits
 *   44...   FS field FS field ... ETX CRC CRC */
enum { STX = 0x02, ETX = 0x03, FS = 0x1C };
enum {
  LENGTH_AT = 1,
  TERMINAL_AT = 3,
  TERMINAL_SIZE = 8,
  INDICATOR_AT = 11,
  SPACES_AT = 12,
  SPACES_SIZE = 16,
  SERIAL_AT = 28,
  SERIAL_SIZE = 4,
  CODE_AT = 32,
  CODE_SIZE = 8,
  SHORT_CODE_AT = 40,
  SHORT_CODE_SIZE = 2,
  SECOND_LENGTH_AT = 42,
  SECOND_LENGTH_BASE = 41,
  HEADER_SIZE = 44,
  CRC_SIZE = 2,
  MAX_MESSAGE_LENGTH = 9999 /* what four length digits hold */
};
enum { AMOUNT_DIGITS = 12 };

/* Room for our request: the header, six short fields and the trailer. */
enum { REQUEST_CAPACITY = 256 };

/* The card-sale transaction code: a sale the library reverses by itself
 * when the conversation breaks off after the request went out. */
static const char kSaleCode[] = "D1";

/* Card data as read from the card (the account number runs up to '=',
 * the expiry date follows). A test card; a POS never prints this. */
static const char kCardData[] = "9410000000001234=2512";

/* Two packed BCD bytes holding the four decimal digits of value:
 * 1234 is stored as 0x12 0x34. */
static void put_bcd_length(unsigned char *at, int value) {
  const int high = value / 100;
  const int low = value % 100;
  at[0] = (unsigned char)(((high / 10) << 4) | (high % 10));
  at[1] = (unsigned char)(((low / 10) << 4) | (low % 10));
}

static int read_bcd_length(const unsigned char *at) {
  return ((at[0] >> 4) * 10 + (at[0] & 0x0F)) * 100 + (at[1] >> 4) * 10 +
         (at[1] & 0x0F);
}

/* text, cut to width and padded with spaces. */
static void put_padded(unsigned char *at, size_t width, const char *text) {
  const size_t length = strlen(text);
  memset(at, ' ', width);
  memcpy(at, text, length < width ? length : width);
}

/* Builds the approval request in buffer; returns its total length, CRC
 * bytes included, or 0 when it does not fit. */
static size_t build_request(unsigned char *buffer, size_t capacity,
                            const char *terminal, const char *amount) {
  /* The data fields, each preceded by FS. Field 3 is the card data and
   * field 5 the amount; fields 1, 2, 4 and 6 hold what the host agreement
   * asks of a plain card sale (the values here are placeholders the
   * simulator accepts). */
  const char *const fields[] = {"01", "0000", kCardData, "00", amount, "0"};
  const size_t field_count = sizeof fields / sizeof fields[0];
  size_t length = HEADER_SIZE;
  size_t i;

  for (i = 0; i < field_count; ++i) length += 1 + strlen(fields[i]);
  length += 1 + CRC_SIZE; /* ETX and the CRC */
  if (length > capacity || length > MAX_MESSAGE_LENGTH) return 0;

  /* The header. */
  buffer[0] = STX;
  put_bcd_length(buffer + LENGTH_AT, (int)length);
  put_padded(buffer + TERMINAL_AT, TERMINAL_SIZE, terminal);
  buffer[INDICATOR_AT] = ' ';
  memset(buffer + SPACES_AT, ' ', SPACES_SIZE);
  /* The library writes a fresh serial number here. */
  memset(buffer + SERIAL_AT, '0', SERIAL_SIZE);
  put_padded(buffer + CODE_AT, CODE_SIZE, kSaleCode);
  put_padded(buffer + SHORT_CODE_AT, SHORT_CODE_SIZE, kSaleCode);
  put_bcd_length(buffer + SECOND_LENGTH_AT, (int)length - SECOND_LENGTH_BASE);

  /* The data fields, then ETX. */
  {
    size_t at = HEADER_SIZE;
    for (i = 0; i < field_count; ++i) {
      const size_t field_length = strlen(fields[i]);
      buffer[at++] = FS;
      memcpy(buffer + at, fields[i], field_length);
      at += field_length;
    }
    buffer[at++] = ETX;
    /* Two spare bytes: the library writes the CRC-16 into them. */
    buffer[at++] = 0;
    buffer[at++] = 0;
  }
  return length;
}

/* The library's operator notices, shown where the operator looks. A real
 * POS would put them on its display. */
static void show_notice(const char *utf8_text, void *context) {
  (void)context;
  fprintf(stderr, "[operator notice] %s\n", utf8_text);
}

static void print_text(const unsigned char *text, size_t length) {
  size_t i;
  for (i = 0; i < length; ++i) {
    if (isprint(text[i])) {
      putchar(text[i]);
    } else {
      printf("\\x%02X", text[i]);
    }
  }
}

/* Data field k (1 = the first, after the FS at offset 44) of a reply of
 * reply_length bytes; its length in *field_length, NULL when missing. */
static const unsigned char *reply_field(const unsigned char *reply,
                                        size_t reply_length, int k,
                                        size_t *field_length) {
  const size_t end = reply_length - 1 - CRC_SIZE; /* ETX */
  size_t at = HEADER_SIZE;
  int index;
  for (index = 1; at < end && reply[at] == FS; ++index) {
    size_t stop = at + 1;
    while (stop < end && reply[stop] != FS) ++stop;
    if (index == k) {
      *field_length = stop - at - 1;
      return reply + at + 1;
    }
    at = stop;
  }
  *field_length = 0;
  return NULL;
}

/* Prints the host's reply and says whether it approves: reply code "0000"
 * in field 1. Returns 1 for an approval, 0 otherwise. */
static int print_reply(const unsigned char *response) {
  static const char *const kNames[] = {"reply code", "approval number",
                                       "message"};
  const int reply_length = read_bcd_length(response + LENGTH_AT);
  size_t code_length;
  const unsigned char *code;
  int k;

  if (response[0] != STX || reply_length < HEADER_SIZE + 1 + CRC_SIZE ||
      reply_length > QORCAT_RESPONSE_SIZE ||
      response[reply_length - 1 - CRC_SIZE] != ETX) {
    printf("reply: not a well-formed host message\n");
    return 0;
  }
  printf("reply: %d bytes, terminal ", reply_length);
  print_text(response + TERMINAL_AT, TERMINAL_SIZE);
  printf(", serial ");
  print_text(response + SERIAL_AT, SERIAL_SIZE);
  printf("\n");
  for (k = 1; k <= 3; ++k) {
    size_t length;
    const unsigned char *field =
        reply_field(response, (size_t)reply_length, k, &length);
    if (field == NULL) break;
    printf("  %s: ", kNames[k - 1]);
    print_text(field, length);
    printf("\n");
  }
  code = reply_field(response, (size_t)reply_length, 1, &code_length);
  return code != NULL && code_length == 4 && memcmp(code, "0000", 4) == 0;
}

static int is_digits(const char *text) {
  if (*text == '\0') return 0;
  for (; *text != '\0'; ++text) {
    if (!isdigit((unsigned char)*text)) return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  const char *terminal = argc > 1 ? argv[1] : "POS00001";
  const char *amount_digits = argc > 2 ? argv[2] : "1004";
  char amount[AMOUNT_DIGITS + 1];
  unsigned char request[REQUEST_CAPACITY];
  unsigned char response[QORCAT_RESPONSE_SIZE];
  size_t request_length;
  int result;

  if (argc > 3 || strlen(terminal) == 0 || strlen(terminal) > TERMINAL_SIZE ||
      !is_digits(amount_digits) || strlen(amount_digits) > AMOUNT_DIGITS) {
    fprintf(stderr, "usage: pos_minimal [TERMINAL [AMOUNT]]\n");
    return 64;
  }
  /* The amount field: 12 digits, zero-padded on the left. */
  memset(amount, '0', AMOUNT_DIGITS);
  memcpy(amount + AMOUNT_DIGITS - strlen(amount_digits), amount_digits,
         strlen(amount_digits));
  amount[AMOUNT_DIGITS] = '\0';

  request_length = build_request(request, sizeof request, terminal, amount);
  if (request_length == 0) {
    fprintf(stderr, "pos_minimal: the request does not fit\n");
    return 5;
  }

  QorCat_SetNoticeHandler(show_notice, NULL);
  memset(response, 0, sizeof response);
  /* No signature: type and data may be null when the length is 0. */
  result = Qor_Approval(request, (int)request_length, NULL, NULL, 0, response);

  printf("Qor_Approval result %d, serial number in the request ", result);
  print_text(request + SERIAL_AT, SERIAL_SIZE);
  printf("\n");

  switch (result) {
    case QORCAT_OK:
      if (print_reply(response)) {
        printf("APPROVED\n");
        return 0;
      }
      printf("DECLINED by the host\n");
      return 1;

    case QORCAT_NO_READY_SIGNAL:
    case QORCAT_NO_CONNECTION:
    case QORCAT_TIMEOUTS_NOT_SET:
      printf(
          "NOT SENT: the host could not be reached (%s); "
          "nothing was charged, try again later\n",
          result == QORCAT_NO_CONNECTION ? "no connection"
          : result == QORCAT_NO_READY_SIGNAL
              ? "no ready signal"
              : "socket time-outs could not be set");
      return 2;

    case QORCAT_INTERNAL_FAILURE:
      printf(
          "NOT SENT: the library failed before sending; "
          "nothing was charged, try again\n");
      return 2;

    case QORCAT_REVERSED:
      /* The response holds the host's reply to the reversal. */
      print_reply(response);
      printf(
          "CANCELLED: the conversation broke off and the approval was "
          "reversed; nothing was charged\n");
      return 3;

    case QORCAT_INCOMPLETE_NOT_REVERSED:
      printf(
          "CANCELLED: the conversation broke off; this kind of "
          "transaction needs no reversal\n");
      return 3;

    case QORCAT_REVERSAL_INCOMPLETE:
      /* The host may have approved the sale, and the reversal that should
       * have cancelled it did not complete: a person must settle it. The
       * request now holds the reversal's serial number. */
      printf(
          "*** OPERATOR: REVERSAL OWED. The approval broke off and its "
          "reversal did not complete; the card may have been charged. "
          "Do not repeat the sale: report terminal %s, reversal serial ",
          terminal);
      print_text(request + SERIAL_AT, SERIAL_SIZE);
      printf(", and have it reversed before the next sale.\n");
      return 4;

    case QORCAT_INCOMPLETE:
      printf(
          "*** OPERATOR: the request reached the host but no answer "
          "came back. The card may have been charged: settle it with "
          "the host's help desk before repeating the sale.\n");
      return 4;

    case QORCAT_BAD_REQUEST:
      printf(
          "REFUSED: the library refused the request (program error); "
          "nothing was sent\n");
      return 5;

    case QORCAT_SIGNATURE_FAILED:
      printf(
          "REFUSED: the signature block could not be built (see the "
          "notice); nothing was sent\n");
      return 5;

    default:
      printf(
          "UNKNOWN RESULT %d: treat the sale as not approved and "
          "settle it with the host's help desk\n",
          result);
      return 4;
  }
}
