// H2_Secure_Setup with a complete card-reader library that records every
// load, unload and call.
#include <cstdlib>

#include "setup_fixture.h"

namespace qorcat {
namespace {

using hostsim::Script;
using hostsim::SetupAnswer;
using hostsim::Step;

// The reader id the library receives for first id TERM0001: padded with spaces to 10, not trimmed.
constexpr char kReader[] = "TERM0001  ";

// One trace line: the function name, then its arguments, separated by tabs.
std::string GetInfoCall(std::string_view readerId) {
  return "MsrGetInfo\t09\t" + std::string(readerId);
}

// Arguments in MsrInfoUpdate's order, with mode S last, as the substitute writes them to the
// trace.
std::string UpdateCall(std::string_view field3, std::string_view field4,
                       std::string_view field5, std::string_view readerId,
                       std::string_view field6) {
  std::string line = "MsrInfoUpdate\t09";
  for (const std::string_view argument :
       {field3, field4, field5, readerId, field6, "S"sv}) {
    line += '\t';
    line += argument;
  }
  return line;
}

// A successful setup, as the card-reader library sees it.
std::vector<std::string> ReadThenUpdate(std::string_view readerId,
                                        const std::string& updateCall) {
  // The library is loaded and unloaded around each call, not kept loaded across the host exchange.
  return {"load",  GetInfoCall(readerId), "unload", "load", updateCall,
          "unload"};
}

// Fields 3 to 6 of the host's answer, and the update call they must produce for kReader.
const SetupAnswer kAnswer{"KEY3", "KEY4", "001", "20250101"};
const std::string kAnswerUpdate(UpdateCall("KEY3", "KEY4", "001", kReader,
                                           "20250101"));

TEST_F(SetupTest, EightCharacterFirstIdLinesUpWithTheHostMessageHeader) {
  WriteState("model=QM\nserial=123\n");
  EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr), QORCAT_OK);

  const Bytes request = RequestOf(0);
  // The length digits 0x01 0x15 are BCD for 115, the size of the whole request including its two
  // CRC bytes.
  EXPECT_EQ(request, BytesOf("\x02\x01\x15"
                             "TERM0001"
                             "NAPS0000H000000000082"
                             "EK      "
                             "EK"
                             "\x00\x64"
                             "\x1CH"
                             "\x1CTERM0001"
                             "\x1CSECOND    "
                             "\x1CQORLINK  "
                             "\x1CQM123           "
                             "\x1C"
                             "3.5    "
                             "\x1C"
                             "1.3.0.1   "
                             "\x03\xFE\x20"sv));
  // The header view of the host message frame.
  ASSERT_EQ(request.size(), 115u);
  // Byte 0 is STX, 1 and 2 the length, 3 to 10 the first id and 11 to 31 the 21-character field
  // after it, so its last four characters sit at 28 to 31; the 12 bytes from 32 to 43 put the
  // first separator at 44, and ETX lands at 112.
  EXPECT_EQ(std::string(request.begin() + 28, request.begin() + 32), "0082");
  EXPECT_EQ(request[44], 0x1C);
  EXPECT_EQ(request[112], 0x03);
  EXPECT_TRUE(notices_.empty());
}

// The request field is cut to 10 and then trimmed at both ends, so '   ABCDEFGHIJ' becomes '
// ABCDEFG' and then 'ABCDEFG'; the reader id is only cut and padded to 10, and the trace shows its
// tab, CR and LF percent-encoded.
TEST_F(SetupTest, FirstIdIsTrimmedInTheRequestButNotInTheReaderId) {
  struct Case {
    const char* name;
    const char* firstId;
    std::string_view field;  // as written twice into the request
    std::uint8_t lengthDigits[2];
    std::string_view readerId;  // as the card-reader library receives it
  };
  const Case cases[] = {
      {"10 characters", "ABCDEFGHIJ", "ABCDEFGHIJ", {0x01, 0x19}, "ABCDEFGHIJ"},
      {"longer", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJ", {0x01, 0x19}, "ABCDEFGHIJ"},
      {"3 characters", "ABC", "ABC", {0x01, 0x05}, "ABC       "},
      {"empty", "", "", {0x00, 0x99}, "          "},
      {"null", nullptr, "", {0x00, 0x99}, "          "},
      {"blank", "  \t \r\n  ", "", {0x00, 0x99}, "  %09 %0D%0A    "},
      {"leading spaces", "  AB12", "AB12", {0x01, 0x07}, "  AB12    "},
      {"spaces cut with the rest",
       "   ABCDEFGHIJ",
       "ABCDEFG",
       {0x01, 0x13},
       "   ABCDEFG"},
      {"inner spaces kept", " A B ", "A B", {0x01, 0x05}, " A B      "},
  };
  WriteState("model=QM\nserial=123\n");
  // The host keeps every conversation, so the index counts up across cases.
  std::size_t conversation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    host_.Enqueue(hostsim::SetupConversation(kAnswer));
    EXPECT_EQ(H2_Secure_Setup(c.firstId, "SECOND", nullptr), QORCAT_OK);
    const Bytes request = RequestOf(conversation++);
    EXPECT_EQ(request,
              ExpectedRequest(c.field, "SECOND    ", "QM123           "));
    ASSERT_GE(request.size(), 3u);
    // Each request is 99 bytes plus the field twice: 'ABC' gives 105, BCD 0x01 0x05; an empty
    // field gives 99, 0x00 0x99.
    EXPECT_EQ(request.size(), 99 + 2 * c.field.size());
    EXPECT_EQ(request[1], c.lengthDigits[0]);
    EXPECT_EQ(request[2], c.lengthDigits[1]);
    EXPECT_EQ(Trace(),
              ReadThenUpdate(c.readerId, UpdateCall("KEY3", "KEY4", "001",
                                                    c.readerId, "20250101")));
  }
}

// The second id is cut to 10, trimmed at both ends and padded back to 10, null giving ten blanks;
// the reader information arrives trimmed and padded to 16. An empty state file gives QM3000001, as
// a missing one does, and ' Q1' with a blank serial gives Q1.
TEST_F(SetupTest, TextFieldsAreCutTrimmedAndPadded) {
  struct Case {
    const char* name;
    const char* secondId;
    const char* state;  // the card reader's model and serial
    std::string_view secondField;
    std::string_view infoField;
  };
  const Case cases[] = {
      {"second longer than 10", "SECONDID12345", "model=QM\nserial=123\n",
       "SECONDID12", "QM123           "},
      {"second with trailing blanks", "AB  \t", "", "AB        ",
       "QM3000001       "},
      {"second with leading blanks", "  AB", "", "AB        ",
       "QM3000001       "},
      {"null second", nullptr, "", "          ", "QM3000001       "},
      {"no reader information", "SECOND", "model=\nserial=\n", "SECOND    ",
       "                "},
      {"blanks around the information", "SECOND", "model= Q1\nserial= \n",
       "SECOND    ", "Q1              "},
  };
  std::size_t conversation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteState(c.state);
    EXPECT_EQ(H2_Secure_Setup("TERM0001", c.secondId, nullptr), QORCAT_OK);
    EXPECT_EQ(RequestOf(conversation++),
              ExpectedRequest("TERM0001", c.secondField, c.infoField));
  }
}

// The response is split at 0x1C; fields 3 to 6 go to MsrInfoUpdate cut to 34, 35, 3 and 8
// characters, absent fields stay empty, and a zero byte before the third separator leaves fields 3
// to 6 empty.
TEST_F(SetupTest, ResponseFieldsReachTheReaderUpdate) {
  // Fields 0 to 5 and a field 6 that fills the response buffer.
  std::string fullSize = "HEAD\x1C\x1C\x1CK3\x1CK4\x1CK5\x1C";
  // Padding field 6 with 'F' to 2048 bytes fills the response buffer with no zero byte; field 6
  // still arrives cut to eight characters.
  fullSize.resize(2048, 'F');
  struct Case {
    const char* name;
    Bytes response;
    std::string update;  // the MsrInfoUpdate call
  };
  const Case cases[] = {
      {"fields 3 to 6, field 6 cut to 8",
       hostsim::SetupResponse(
           {std::string(34, '3'), std::string(35, '4'), "555", "202501011230"},
           "TERM0001"),
       UpdateCall(std::string(34, '3'), std::string(35, '4'), "555", kReader,
                  "20250101")},
      {"four separators only",
       BytesOf("HEAD\x1C"
               "1\x1C"
               "2\x1CK3\x1CK4"),
       UpdateCall("K3", "K4", "", kReader, "")},
      {"zero byte before the third separator",
       BytesOf("HEAD\x1C"
               "1\x1C\x00"
               "2\x1CK3\x1CK4\x1CK5\x1CK6"sv),
       UpdateCall("", "", "", kReader, "")},
      {"fields longer than their buffers",
       hostsim::SetupResponse({std::string(40, '3'), std::string(50, '4'),
                               "12345", "ABCDEFGHIJKLMNOP"},
                              "TERM0001"),
       UpdateCall(std::string(34, '3'), std::string(35, '4'), "123", kReader,
                  "ABCDEFGH")},
      {"2048 bytes without a zero byte", BytesOf(fullSize),
       UpdateCall("K3", "K4", "K5", kReader, "FFFFFFFF")},
  };
  ASSERT_EQ(cases[4].response.size(), 2048u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    host_.Enqueue(hostsim::StandardConversation(c.response));
    EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr), QORCAT_OK);
    EXPECT_EQ(Trace(), ReadThenUpdate(kReader, c.update));
  }
}

// The host appends its own line to the trace between the library's calls, showing the information
// was read and the library unloaded before the request arrived, and the update came only after the
// answer.
TEST_F(SetupTest, ReaderIsReadBeforeAndUpdatedAfterTheHostExchange) {
  // The host marks the moment it receives the request in the trace.
  auto script = hostsim::SetupConversation(kAnswer);
  // The wrapper still returns the original reply, so the conversation itself runs unchanged.
  script[1].reply = [inner = script[1].reply,
                     trace = TracePath()](std::span<const std::uint8_t> bytes) {
    std::ofstream(trace, std::ios::app) << "host received the request\n";
    return inner(bytes);
  };
  host_.Enqueue(script);
  EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr), QORCAT_OK);
  EXPECT_EQ(Trace(),
            (std::vector<std::string>{"load", GetInfoCall(kReader), "unload",
                                      "host received the request", "load",
                                      kAnswerUpdate, "unload"}));
  // The substitute keeps the keys for the reader.
  EXPECT_NE(ReadFile(StatePath())
                .find("reader=TERM0001%20%20 key3=KEY3 key4=KEY4 key5=001 "
                      "key6=20250101\n"),
            std::string::npos);
  EXPECT_TRUE(notices_.empty());
}

// Both exports get the same arguments, a third one included; their traces match, and the host's
// conversations 0 and 1 received identical bytes.
TEST_F(SetupTest, PlainAndVbTwinsPutTheSameBytesOnTheWire) {
  const SetupExport exports[] = {H2_Secure_Setup, VB_H2_Secure_Setup};
  for (std::size_t i = 0; i < std::size(exports); ++i) {
    ClearTrace();
    host_.Enqueue(hostsim::SetupConversation(kAnswer));
    EXPECT_EQ(exports[i]("TERM0001", "SECOND", "ignored"), QORCAT_OK);
    EXPECT_EQ(Trace(), ReadThenUpdate(kReader, kAnswerUpdate));
  }
  EXPECT_EQ(Received(0), Received(1));
}

// The substitute is made to return 7 from MsrGetInfo, yet its information still goes into the
// request and the setup succeeds.
TEST_F(SetupTest, ResultOfMsrGetInfoIsNotExamined) {
  WriteState("model=QM\nserial=123\n");
  ::setenv("QORMSR32_GET_INFO_RESULT", "7", 1);
  host_.Enqueue(hostsim::SetupConversation(kAnswer));
  EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr), QORCAT_OK);
  EXPECT_EQ(RequestOf(0),
            ExpectedRequest("TERM0001", "SECOND    ", "QM123           "));
  EXPECT_EQ(Trace(), ReadThenUpdate(kReader, kAnswerUpdate));
}

// When the host exchange fails the result is QORCAT_SETUP_EXCHANGE_FAILED and the trace ends after
// the information read, with no update call. Stopping the host is not undone in the loop, so the
// 'nothing listening' case must stay last.
TEST_F(SetupTest, FailedHostExchangeLeavesTheReaderUnchanged) {
  struct Case {
    const char* name;
    Script script;  // empty: nothing listens on the port
  };
  const Case cases[] = {
      {"DLE DLE instead of a response",
       hostsim::StandardConversation({0x10, 0x10})},
      {"wrong ready signal", {Step::Send({0x02, 0x06})}},
      {"no final confirmation",
       {Step::Send(hostsim::ReadySignal()),
        Step::Respond([](std::span<const std::uint8_t>) {
          return hostsim::SetupResponse({}, "TERM0001");
        }),
        Step::Receive(), Step::Close()}},
      {"nothing listening", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    if (c.script.empty()) {
      host_.Stop();
    } else {
      host_.Enqueue(c.script);
    }
    EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr),
              QORCAT_SETUP_EXCHANGE_FAILED);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"load", GetInfoCall(kReader),
                                                 "unload"}));
  }
  EXPECT_TRUE(notices_.empty());
}

// Any nonzero update result, negative or INT_MAX, gives QORCAT_READER_UPDATE_FAILED after a
// complete exchange; in the last case no result is forced and the substitute fails on its own
// because the state path runs through a regular file.
TEST_F(SetupTest, ReaderRefusingTheUpdateGivesItsOwnResult) {
  // A regular file where the state's directory should be: the substitute
  // cannot store the keys and says so.
  const std::string blocked = dir_.File("blocked");
  std::ofstream(blocked) << "not a directory";
  struct Case {
    const char* name;
    const char* updateResult;  // chosen by the test; null: the module's own
    std::string state;
  };
  const Case cases[] = {
      {"returns 1", "1", StatePath()},
      {"returns -1", "-1", StatePath()},
      {"returns INT_MAX", "2147483647", StatePath()},
      {"cannot store the keys", nullptr, blocked + "/QorMSR32.state"},
  };
  std::size_t conversation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    // Unset for the last case so the result forced in earlier cases does not carry over.
    if (c.updateResult != nullptr) {
      ::setenv("QORMSR32_UPDATE_RESULT", c.updateResult, 1);
    } else {
      ::unsetenv("QORMSR32_UPDATE_RESULT");
    }
    ::setenv("QORMSR32_STATE", c.state.c_str(), 1);
    host_.Enqueue(hostsim::SetupConversation(kAnswer));
    EXPECT_EQ(H2_Secure_Setup("TERM0001", "SECOND", nullptr),
              QORCAT_READER_UPDATE_FAILED);
    EXPECT_TRUE(hostsim::IsSetupRequest(RequestOf(conversation++)));
    EXPECT_EQ(Trace(), ReadThenUpdate(kReader, kAnswerUpdate));
  }
  EXPECT_TRUE(notices_.empty());
}

}  // namespace
}  // namespace qorcat
