// Approvals that carry the customer's signature, end to end.
#include <fstream>
#include <string>
#include <vector>

#include "exports_fixture.h"
#include "signature/signature_block_reader.h"
#include "support/monochrome_bmp.h"

namespace qorcat {
namespace {

std::vector<unsigned char> Text(const std::string& text) {
  return {text.begin(), text.end()};
}

// Gathers notices through the exported handler; the context is this object, which must outlive the
// approval.
struct Notices {
  std::vector<std::string> texts;
  static void Collect(const char* text, void* context) {
    static_cast<Notices*>(context)->texts.emplace_back(text);
  }
};

class SignatureApprovalTest : public ExportsTest {
 protected:
  // The trailer the host received after the request of conversation 0.
  Bytes Trailer(const std::vector<unsigned char>& request) {
    // Everything the host received after the request is the signature trailer; a receipt shorter
    // than the request gives an empty trailer.
    const auto received = Received(approvalHost_, 1);
    EXPECT_EQ(received.size(), 1u);
    if (received.empty() || received[0].size() < request.size()) return {};
    return Bytes(received[0].begin() + static_cast<long>(request.size()),
                 received[0].end());
  }
};

TEST_F(SignatureApprovalTest, PayloadGoesOnTheWireAsItsBlock) {
  auto request = Request("D1      ");
  EXPECT_EQ(Approve(Qor_Approval, request, "P", Text("abc")), QORCAT_OK);
  // The same block the builder makes for type P and "abc", sent right after the request.
  const Bytes expected = {'S', 'I', 'G', 'P', '0', '0', '0', '3', 6,
                          6,   6,   6,   6,   'a', 'b', 'c', 0x73};
  EXPECT_EQ(Trailer(request), expected);
}

TEST_F(SignatureApprovalTest, FileAndImageOpenToThePictureGiven) {
  const auto bmp = testing::MonochromeBmp(testing::SamplePicture());
  const std::string path = dir_.File("signature.bmp");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()),
             static_cast<std::streamsize>(bmp.size()));
  struct Case {
    const char* type;
    std::vector<unsigned char> data;
  };
  const Case cases[] = {{"B", Text(path)}, {"C", bmp}};
  // The host keeps every conversation, so the count it waits for grows with each case, and the
  // newest conversation is the one read.
  std::size_t conversations = 0;
  for (const auto& c : cases) {
    auto request = Request("D1      ");
    EXPECT_EQ(Approve(Qor_Approval, request, c.type, c.data), QORCAT_OK);
    ASSERT_TRUE(
        approvalHost_.WaitForConversations(++conversations, kHostFinishLimit));
    const Bytes received = approvalHost_.Conversations().back().received;
    const Bytes trailer(received.begin() + static_cast<long>(request.size()),
                        received.end());
    const auto opened = signature::OpenSignatureBlock(trailer);
    ASSERT_TRUE(opened.has_value()) << c.type;
    EXPECT_EQ(opened->picture, testing::SamplePicture()) << c.type;
  }
}

TEST_F(SignatureApprovalTest, MissingFileIsToldAndNothingIsSent) {
  Notices notices;
  QorCat_SetNoticeHandler(&Notices::Collect, &notices);
  StoreNextSerial(5);
  auto request = Request("D1      ");
  const std::string path = dir_.File("absent.bmp");
  const int result = Approve(Qor_Approval, request, "B", Text(path));
  QorCat_SetNoticeHandler(nullptr, nullptr);

  EXPECT_EQ(result, QORCAT_SIGNATURE_FAILED);
  // Two notices: the missing path followed by its message, then a second notice ending in [-2].
  EXPECT_EQ(notices.texts, (std::vector<std::string>{
                               path + "고객 서명 파일을 찾을 수 없습니다.",
                               "서명데이터 오류 [-2]"}));
  EXPECT_EQ(NextSerial(), "6");  // the serial number stays consumed
  // The approval is refused after the serial is drawn but before any conversation with the host.
  EXPECT_EQ(approvalHost_.ConversationCount(), 0u);
}

TEST_F(SignatureApprovalTest, SignatureWithoutItsPointersIsRefused) {
  StoreNextSerial(5);
  auto request = Request("D1      ");
  const auto data = Text("abc");
  // A type without data, or data without a type, is refused before a number is drawn, so the next
  // serial stays 5.
  EXPECT_EQ(Qor_Approval(request.data(), static_cast<int>(request.size()),
                         nullptr, data.data(), 3, response_.data()),
            QORCAT_BAD_REQUEST);
  EXPECT_EQ(Qor_Approval(request.data(), static_cast<int>(request.size()), "P",
                         nullptr, 3, response_.data()),
            QORCAT_BAD_REQUEST);
  EXPECT_EQ(NextSerial(), "5");
}

}  // namespace
}  // namespace qorcat
