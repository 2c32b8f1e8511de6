// H2_Secure_Setup with a card-reader library that lacks MsrInfoUpdate: the
// host has taken the request by the time that shows.
#include "setup_fixture.h"

namespace qorcat {
namespace {

TEST_F(SetupTest, WithoutMsrInfoUpdateTheFailureComesAfterTheExchange) {
  EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr),
            QORCAT_READER_FAILED);
  EXPECT_EQ(notices_, std::vector<std::string>{kInfoUpdateMissingNotice});
  EXPECT_TRUE(hostsim::IsSetupRequest(RequestOf(0)));
  EXPECT_EQ(Trace(),
            (std::vector<std::string>{"load", "MsrGetInfo\t09\tTERM0001  ",
                                      "unload", "load", "unload"}));
}

}  // namespace
}  // namespace qorcat
