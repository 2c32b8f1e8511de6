/*
 * Maps each result code an export returns to a fixed English text through a constant table
 * searched in order. The texts are string literals, so the returned views stay valid for the whole
 * run of the program and need no freeing.
 */
#include "framing/result_text.h"

#include <array>
#include <utility>

#include "qorcatssl.h"

namespace qorcat::framing {
namespace {

// Adding a result means adding a row here and raising the count in the type; more rows than the
// count will not compile. The order of rows does not matter to callers, only that each code
// appears.
constexpr std::array<std::pair<int, std::string_view>, 23> kResultTexts{{
    {QORCAT_OK, "completed"},
    {QORCAT_INCOMPLETE, "request sent, conversation did not complete"},
    {QORCAT_SIGNATURE_FAILED, "signature block could not be built"},
    {QORCAT_INCOMPLETE_NOT_REVERSED,
     "approval did not complete, no reversal needed"},
    {QORCAT_REVERSAL_INCOMPLETE,
     "approval did not complete, reversal still owed"},
    {QORCAT_REVERSED, "approval did not complete and was reversed"},
    {QORCAT_READER_FAILED, "card-reader library could not be used"},
    {QORCAT_SIGNATURE_FILE_MISSING, "signature file cannot be read"},
    {QORCAT_SETUP_EXCHANGE_FAILED, "setup exchange did not complete"},
    {QORCAT_READER_UPDATE_FAILED, "card reader refused the host's answer"},
    {QORCAT_NO_READY_SIGNAL, "no ready signal from the host"},
    {QORCAT_NO_CONNECTION, "no connection to the host"},
    {QORCAT_TIMEOUTS_NOT_SET, "socket time-outs could not be set"},
    {QORCAT_BAD_REQUEST, "request refused by the library"},
    {QORCAT_INTERNAL_FAILURE, "internal failure before sending"},
    {QORCAT_SIGNATURE_TOO_LONG, "signature payload too long"},
    {QORCAT_SIGNATURE_PATH_TOO_LONG, "signature file path too long"},
    {QORCAT_SIGNATURE_FILE_TOO_SHORT, "signature file too short"},
    {QORCAT_SIGNATURE_IMAGE_TOO_SHORT, "signature image too short"},
    {QORCAT_BAD_ARGUMENT, "argument refused"},
    {QORCAT_DOES_NOT_FIT, "does not fit"},
    {QORCAT_MALFORMED_MESSAGE, "not a well-formed host message"},
    {QORCAT_NO_SUCH_FIELD, "no such field"},
}};

}  // namespace

std::string_view ResultText(int result) {
  // A linear scan over the 23 rows. If two rows ever carried the same code, the first one would
  // win and the second would never be returned.
  for (const auto& [code, text] : kResultTexts) {
    if (code == result) return text;
  }
  // Any code without a row ends here, including a result added to the exports but not to the
  // table.
  return "unknown result";
}

}  // namespace qorcat::framing
