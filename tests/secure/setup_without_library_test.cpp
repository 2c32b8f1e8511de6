// H2_Secure_Setup where no card-reader library can be found.
#include "setup_fixture.h"

namespace qorcat {
namespace {

TEST_F(SetupTest, WithoutTheLibraryNothingIsSent) {
  for (const SetupExport setup : {H2_Secure_Setup, VB_H2_Secure_Setup}) {
    notices_.clear();
    EXPECT_EQ(setup("TERM0001", "SECOND", nullptr), QORCAT_READER_FAILED);
    EXPECT_EQ(notices_, std::vector<std::string>{kLibraryMissingNotice});
  }
  EXPECT_TRUE(NoConnectionCame());
}

// CardReaderLibrary names the reader exactly: a full path is loaded as it
// is, where the search would find nothing; anything else is refused before
// anything is loaded or sent.
TEST_F(SetupTest, CardReaderLibraryIsAFullPathOrNothingIsLoaded) {
  struct Case {
    const char* setting;
    int result;
    const char* notice;  // the start of the one notice, or null
  };
  const Case cases[] = {
      {QORCAT_RECORDING_READER, QORCAT_OK, nullptr},
      {"libQorMSR32.so", QORCAT_READER_FAILED, "CardReaderLibrary must be"},
      {"variants/recording/libQorMSR32.so", QORCAT_READER_FAILED,
       "CardReaderLibrary must be"},
  };
  WriteState("model=QM\nserial=123\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    notices_.clear();
    ::setenv("QORCAT_CARD_READER_LIBRARY", c.setting, 1);
    const std::size_t before = host_.ConversationCount();
    EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr), c.result);
    ::unsetenv("QORCAT_CARD_READER_LIBRARY");
    if (c.notice == nullptr) {
      EXPECT_TRUE(notices_.empty());
      EXPECT_TRUE(host_.WaitForConversations(before + 1, kHostFinishLimit));
    } else {
      ASSERT_EQ(notices_.size(), 1u);
      EXPECT_EQ(notices_[0].rfind(c.notice, 0), 0u) << notices_[0];
      EXPECT_EQ(host_.ConversationCount(), before);
    }
  }
}

}  // namespace
}  // namespace qorcat
