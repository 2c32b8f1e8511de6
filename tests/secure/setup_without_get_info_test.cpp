// H2_Secure_Setup with a card-reader library that lacks MsrGetInfo.
#include "setup_fixture.h"

namespace qorcat {
namespace {

TEST_F(SetupTest, WithoutMsrGetInfoNothingIsSent) {
  EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr),
            QORCAT_READER_FAILED);
  EXPECT_EQ(notices_, std::vector<std::string>{kGetInfoMissingNotice});
  // Loaded, found wanting, released.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"load", "unload"}));
  EXPECT_TRUE(NoConnectionCame());
}

}  // namespace
}  // namespace qorcat
