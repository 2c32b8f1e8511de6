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

}  // namespace
}  // namespace qorcat
