/*
 * Checks that ResultText gives each public result code a text of its own, distinct from every
 * other code's and from the text returned for an arbitrary unlisted value.
 */
#include "framing/result_text.h"

#include <gtest/gtest.h>

#include <set>

#include "qorcatssl.h"

namespace qorcat::framing {
namespace {

TEST(ResultText, EveryResultHasItsOwnText) {
  const int results[] = {QORCAT_OK,
                         QORCAT_INCOMPLETE,
                         QORCAT_SIGNATURE_FAILED,
                         QORCAT_INCOMPLETE_NOT_REVERSED,
                         QORCAT_REVERSAL_INCOMPLETE,
                         QORCAT_REVERSED,
                         QORCAT_READER_FAILED,
                         QORCAT_SIGNATURE_FILE_MISSING,
                         QORCAT_SETUP_EXCHANGE_FAILED,
                         QORCAT_READER_UPDATE_FAILED,
                         QORCAT_NO_READY_SIGNAL,
                         QORCAT_NO_CONNECTION,
                         QORCAT_TIMEOUTS_NOT_SET,
                         QORCAT_BAD_REQUEST,
                         QORCAT_INTERNAL_FAILURE,
                         QORCAT_SIGNATURE_TOO_LONG,
                         QORCAT_SIGNATURE_PATH_TOO_LONG,
                         QORCAT_SIGNATURE_FILE_TOO_SHORT,
                         QORCAT_SIGNATURE_IMAGE_TOO_SHORT,
                         QORCAT_BAD_ARGUMENT,
                         QORCAT_DOES_NOT_FIT,
                         QORCAT_MALFORMED_MESSAGE,
                         QORCAT_NO_SUCH_FIELD};
  // Each text is inserted once, so a failed insert means two codes share the same text.
  std::set<std::string_view> seen;
  for (const int result : results) {
    const auto text = ResultText(result);
    // Comparing against the text for 12345 catches a listed code that falls through to the same
    // text as an arbitrary value.
    EXPECT_NE(text, ResultText(12345)) << result;
    EXPECT_TRUE(seen.insert(text).second) << "shared text: " << text;
  }
  // Checked by its raw value, so this text stays bound to 98 whichever constant carries that
  // value.
  EXPECT_EQ(ResultText(98), "approval did not complete, reversal still owed");
}

}  // namespace
}  // namespace qorcat::framing
