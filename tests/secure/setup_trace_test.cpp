// The setup with tracing on: the record shows the conversation, the
// request and the host's answer, the identifiers and the reader's keys
// only as their length.
#include "setup_fixture.h"
#include "support/trace_files.h"

namespace qorcat {
namespace {

TEST_F(SetupTest, TraceShowsIdentifiersAndKeysOnlyAsTheirLength) {
  WriteState("model=QM\nserial=123\n");
  ::setenv("QORCAT_TRACE_DIR", dir_.File("trace").c_str(), 1);
  const int result = H2_Secure_Setup("FIRST0ID9", "SECOND7", nullptr);
  ::unsetenv("QORCAT_TRACE_DIR");
  ASSERT_EQ(result, QORCAT_OK);
  const std::string state = ReadFile(StatePath());

  const auto records =
      testing::TraceRecords(testing::AllTraceText(dir_.path() / "trace"));
  ASSERT_EQ(records.size(), 1u);
  const std::string& record = records[0];
  for (const char* part :
       {" H2_Secure_Setup port 17003\n", "result 0 (", "setup request\n",
        "conversation: setup", "stopped at: complete", "setup response\n",
        "(9 bytes) (hidden, 9 bytes)", "(10 bytes) (hidden, 10 bytes)",
        "card reader: loaded /", "/libQorMSR32.so\n"}) {
    EXPECT_TRUE(testing::Contains(record, part)) << part << "\n" << record;
  }
  // Neither in the request nor where the host's answer echoes them.
  EXPECT_FALSE(testing::Contains(record, "FIRST0ID")) << record;
  EXPECT_FALSE(testing::Contains(record, "SECOND7")) << record;
  // The keys the reader stored never appear either.
  for (const std::string key : {"key3=", "key4=", "key5=", "key6="}) {
    const std::size_t at = state.find(key);
    ASSERT_NE(at, std::string::npos) << state;
    const std::string value = state.substr(
        at + key.size(), state.find_first_of(" \n", at) - at - key.size());
    if (value.size() >= 3) {
      EXPECT_FALSE(testing::Contains(record, value)) << key << value;
    }
  }
}

}  // namespace
}  // namespace qorcat
