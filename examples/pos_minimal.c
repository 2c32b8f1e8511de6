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
 * The program builds the request message with QorCat_BuildMessage, calls
 * Qor_Approval, tells the operator what the result means and prints the
 * host's reply, read field by field with QorCat_MessageField. Its exit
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

enum { TERMINAL_SIZE = 8, AMOUNT_DIGITS = 12 };
enum { SERIAL_AT = 28, SERIAL_SIZE = 4 };

/* Room for our request: the header, six short fields and the trailer. */
enum { REQUEST_CAPACITY = 256 };
/* Room for one reply field as text. */
enum { FIELD_CAPACITY = 128 };

/* The card-sale transaction code: a sale the library reverses by itself
 * when the conversation breaks off after the request went out. */
static const char kSaleCode[] = "D1";

/* Card data as read from the card (the account number runs up to '=',
 * the expiry date follows). A test card; a POS never prints this. */
static const char kCardData[] = "9410000000001234=2512";

/* The field separator: QorCat_BuildMessage takes the data fields joined
 * by it. */
#define FS "\x1C"

/* Builds the approval request in buffer with QorCat_BuildMessage; returns
 * its total length, CRC bytes included, or a negative QORCAT_ result. */
static int build_request(unsigned char *buffer, int capacity,
                         const char *terminal, const char *amount) {
  /* The data fields. Field 3 is the card data and field 5 the amount;
   * fields 1, 2, 4 and 6 hold what the host agreement asks of a plain card
   * sale (the values here are placeholders the simulator accepts). */
  char fields[128];
  const int written = snprintf(fields, sizeof fields,
                               "01" FS "0000" FS "%s" FS "00" FS "%s" FS "0",
                               kCardData, amount);
  if (written < 0 || (size_t)written >= sizeof fields) {
    return QORCAT_DOES_NOT_FIT;
  }
  /* The transaction code goes at offsets 32-39 and, as its first two
   * characters, at 40-41; the library writes the serial number and the
   * CRC when it sends the request. */
  return QorCat_BuildMessage(terminal, kSaleCode, kSaleCode, fields, buffer,
                             capacity);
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

/* Data field k of the host's reply, as text; "" when it has none. */
static const char *reply_field(const unsigned char *response, int k,
                               char *field, int size) {
  if (QorCat_MessageField(response, QORCAT_RESPONSE_SIZE, k, field, size) < 0) {
    field[0] = '\0';
  }
  return field;
}

/* Prints the host's reply and says whether it approves: reply code "0000"
 * in field 1. Returns 1 for an approval, 0 otherwise. */
static int print_reply(const unsigned char *response) {
  static const char *const kNames[] = {"reply code", "approval number",
                                       "message"};
  char field[FIELD_CAPACITY];
  int k;

  /* A reply that is not a well-formed host message has no field 1. */
  if (QorCat_MessageField(response, QORCAT_RESPONSE_SIZE, 1, field,
                          sizeof field) < 0) {
    printf("reply: not a well-formed host message\n");
    return 0;
  }
  printf("reply:\n");
  for (k = 1; k <= 3; ++k) {
    reply_field(response, k, field, sizeof field);
    printf("  %s: ", kNames[k - 1]);
    print_text((const unsigned char *)field, strlen(field));
    printf("\n");
  }
  return strcmp(reply_field(response, 1, field, sizeof field), "0000") == 0;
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
  char text[FIELD_CAPACITY];
  int request_length;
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

  request_length =
      build_request(request, (int)sizeof request, terminal, amount);
  if (request_length < 0) {
    QorCat_ResultText(request_length, text, sizeof text);
    fprintf(stderr, "pos_minimal: the request was not built: %s\n", text);
    return 5;
  }
  QorCat_Version(text, sizeof text);
  printf("QorCatSSL %s\n", text);

  QorCat_SetNoticeHandler(show_notice, NULL);
  memset(response, 0, sizeof response);
  /* No signature: type and data may be null when the length is 0. */
  result = Qor_Approval(request, request_length, NULL, NULL, 0, response);

  QorCat_ResultText(result, text, sizeof text);
  printf("Qor_Approval result %d (%s), serial number in the request ", result,
         text);
  print_text(request + SERIAL_AT, SERIAL_SIZE);
  printf("\n");

  switch (result) {
    case QORCAT_OK:
      if (print_reply(response)) {
        printf("APPROVED\n");
        return 0;
      }
      printf("DECLINED by the host: %s\n",
             reply_field(response, 3, text, sizeof text));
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
