// qorcat_wire_driver BMP RULES_DIR: makes a fixed series of calls through
// every export, one conversation each, and prints one line per call with
// its result. Built for Linux and for Windows from this one source: two
// runs against hosts that record what they receive show whether both
// builds put the same bytes on the wire for the same input.
#include <cstdio>
#include <string>
#include <vector>

#include "qorcatssl.h"
#include "sample_requests.h"

namespace {

using qorcat::wine::ApprovalRequest;

// Notices go to standard output with the results: a message box would
// wait for an operator.
void PrintNotice(const char* text, void*) { std::printf("notice: %s\n", text); }

// Export is the plain function's or its stdcall twin's type.
template <typename Export>
void Approve(const char* name, Export* approve, const char* terminal,
             const char* type, const std::vector<unsigned char>& signature) {
  std::vector<unsigned char> request = ApprovalRequest(terminal);
  std::vector<unsigned char> response(QORCAT_RESPONSE_SIZE);
  const int result =
      approve(request.data(), static_cast<int>(request.size()), type,
              signature.empty() ? nullptr : signature.data(),
              static_cast<int>(signature.size()), response.data());
  std::printf("%s %s %s: %d\n", name, terminal, type ? type : "-", result);
}

template <typename Export>
void Download(const char* name, Export* download,
              const std::string& directory) {
  std::vector<unsigned char> request =
      qorcat::wine::RuleDownloadRequest("WIRE0001", qorcat::wine::TodayText());
  std::vector<unsigned char> completion(QORCAT_COMPLETION_SIZE);
  const int result = download(request.data(), static_cast<int>(request.size()),
                              directory.c_str(), completion.data());
  std::printf("%s: %d\n", name, result);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qorcat_wire_driver BMP RULES_DIR\n");
    return 64;
  }
  const std::string bitmapPath = argv[1];
  const std::vector<unsigned char> pathBytes(bitmapPath.begin(),
                                             bitmapPath.end());
  const std::vector<unsigned char> bitmap = qorcat::wine::ReadBytes(bitmapPath);
  const std::vector<unsigned char> payload = {'S', 'I', 'G', '-', '0', '1'};
  QorCat_SetNoticeHandler(PrintNotice, nullptr);

  Approve("Qor_Approval", Qor_Approval, "WIRE0001", "B", pathBytes);
  Approve("VB_Qor_Approval", VB_Qor_Approval, "WIRE0001", "C", bitmap);
  Approve("Qor_Approval", Qor_Approval, "BREAK001", nullptr, {});
  Approve("H2_Qor_Approval", H2_Qor_Approval, "WIRE0001", "P", payload);
  Approve("VB_H2_Qor_Approval", VB_H2_Qor_Approval, "WIRE0001", "B", pathBytes);
  std::printf("H2_Secure_Setup: %d\n",
              H2_Secure_Setup("READER0001", "SECOND", nullptr));
  std::printf("VB_H2_Secure_Setup: %d\n",
              VB_H2_Secure_Setup("READER0002", nullptr, nullptr));
  Download("Qor_RuleDownload", Qor_RuleDownload, argv[2]);
  Download("VB_Qor_RuleDownload", VB_Qor_RuleDownload, argv[2]);
  return 0;
}
