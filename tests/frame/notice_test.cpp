/*
 * Checks that a notice reaches the registered handler together with its context pointer. Once the
 * handler is cleared, the next notice goes to standard error with a newline added. After the
 * module starts, card numbers inside a notice are masked down to their last four digits. Collect
 * appends each text to the Received that was passed as context.
 */
#include "platform/notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/module_startup.h"

namespace qorcat::platform {
namespace {

struct Received {
  std::vector<std::string> texts;
};

// The context is cast back to Received, so it must be the Received object handed to
// SetNoticeHandler.
void Collect(const char* text, void* context) {
  static_cast<Received*>(context)->texts.emplace_back(text);
}

TEST(Notice, GoesToTheHandlerThenBackToStandardError) {
  Received received;
  SetNoticeHandler(&Collect, &received);
  ShowNotice(frame::kSocketStartupFailedText);
  ASSERT_EQ(received.texts.size(), 1u);
  EXPECT_EQ(received.texts[0],
            "Windows \xEC\x86\x8C\xEC\xBC\x93 \xEC\xB4\x88\xEA\xB8\xB0\xED\x99"
            "\x94\xEC\x97\x90 \xEC\x8B\xA4\xED\x8C\xA8\xED\x95\x98\xEC\x98\x80"
            "\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4.");

  // Clearing the handler sends the next notice to standard error, and the handler's count stays at
  // 1.
  SetNoticeHandler(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  ShowNotice("second");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "second\n");
  EXPECT_EQ(received.texts.size(), 1u);
}

// Once the module has started, a notice that repeats a caller's value (a
// signature file named after the account) shows no card number.
TEST(Notice, ShowsNoCardNumberOnceTheModuleStarted) {
  // Masking is expected only after StartModule succeeds, so the start is asserted before the
  // handler is set.
  ASSERT_TRUE(frame::StartModule());
  Received received;
  SetNoticeHandler(&Collect, &received);
  ShowNotice("/var/pos/sig/4929381274650195.bmp: 4929-3812-7465-0195");
  // The handler is cleared before the assertions, so a failing ASSERT returns without leaving it
  // pointing at this local Received.
  SetNoticeHandler(nullptr, nullptr);
  ASSERT_EQ(received.texts.size(), 1u);
  // The path's digit run and the dashed form both keep only "0195"; every other digit becomes '*',
  // and the dashes and path text stay.
  EXPECT_EQ(received.texts[0],
            "/var/pos/sig/************0195.bmp: ****-****-****-0195");
}

}  // namespace
}  // namespace qorcat::platform
