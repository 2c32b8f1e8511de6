// qorcat approve: one approval through Qor_Approval or H2_Qor_Approval.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "framing/message_annotation.h"
#include "framing/bcd.h"
#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "output.h"
#include "qorcatssl.h"
#include "request_after_reversal.h"

namespace qorcat::cli {
namespace {

struct ApproveOptions {
  bool h2 = false;
  std::string terminal = "TERM0001";
  std::string code = "D1";
  std::string account = "9410000000001234=2512";
  std::string amount = "000000001004";
  std::string requestFile;
  std::string signatureType;  // empty: no signature
  std::string signatureArgument;
};

bool Parse(std::span<char* const> args, ApproveOptions& options) {
  const std::map<std::string_view, std::string*> valued = {
      {"--terminal", &options.terminal},
      {"--code", &options.code},
      {"--account", &options.account},
      {"--amount", &options.amount},
      {"--request", &options.requestFile}};
  const std::map<std::string_view, const char*> signatures = {
      {"--signature-bmp", "B"},
      {"--signature-image", "C"},
      {"--signature-payload", "P"}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--h2") {
      options.h2 = true;
    } else if (auto it = valued.find(arg); it != valued.end() && hasValue) {
      *it->second = args[++i];
    } else if (auto sig = signatures.find(arg);
               sig != signatures.end() && hasValue) {
      options.signatureType = sig->second;
      options.signatureArgument = args[++i];
    } else {
      std::fprintf(stderr, "qorcat approve: unknown or incomplete option %s\n",
                   args[i]);
      return false;
    }
  }
  return true;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A well-formed request: the header and five data fields, with field 3
// the account and field 5 the amount, and a sixth field after them so
// that field 5 ends at its separator.
std::vector<unsigned char> SampleRequest(const ApproveOptions& options) {
  std::vector<unsigned char> request(framing::kMaxRequestLength);
  const std::string_view fields[] = {"01", "0000",         options.account,
                                     "00", options.amount, "0"};
  const auto length = framing::BuildMessage(
      request, {options.terminal, ' ', "0000", options.code, options.code},
      fields);
  request.resize(length.value_or(0));
  return request;
}

std::vector<unsigned char> SignatureData(const ApproveOptions& options) {
  if (options.signatureType == "C") return ReadFile(options.signatureArgument);
  return {options.signatureArgument.begin(), options.signatureArgument.end()};
}

// The message annotated field by field, its account masked.
void PrintMessage(const char* title, std::span<const std::uint8_t> message) {
  std::printf("%s:\n", title);
  for (const std::string& line : framing::AnnotateMessage(message)) {
    std::printf("  %s\n", line.c_str());
  }
}

// The reply as far as its own length digits say (the response buffer is
// not terminated).
void PrintReply(std::span<const unsigned char> response) {
  const int length = framing::ReadBcdLength(response.subspan(1).first<2>());
  const std::size_t shown =
      length >= 3 && length <= QORCAT_RESPONSE_SIZE ? length : 16;
  PrintMessage("reply", response.first(shown));
}

// The request buffer after the call. After a reversal (98, 99) it holds
// the reversal's serial number at offsets 28-31 but the request's CRC, so
// it is shown as the request that went out, with its own serial number
// restored, and the reversal's serial number is named.
void PrintRequest(int result, std::span<const std::uint8_t> request) {
  if (result != QORCAT_REVERSED && result != QORCAT_REVERSAL_INCOMPLETE) {
    PrintMessage("request as sent", request);
    return;
  }
  const std::string reversalSerial = SerialInRequest(request);
  std::printf(
      "reversal sent with serial %s (the library wrote it into the "
      "request buffer at offsets 28-31)\n",
      reversalSerial.c_str());
  if (const auto sent = RequestAsSent(request)) {
    PrintMessage("request as sent", *sent);
  } else {
    PrintMessage(
        "request buffer after the reversal (serial: the reversal's; "
        "CRC: the request's as sent)",
        request);
  }
}

}  // namespace

int RunApproveCommand(std::span<char* const> args) {
  ApproveOptions options;
  if (!Parse(args, options)) return 2;
  auto request = options.requestFile.empty() ? SampleRequest(options)
                                             : ReadFile(options.requestFile);
  const auto signature = SignatureData(options);
  std::vector<unsigned char> response(QORCAT_RESPONSE_SIZE, 0);
  const auto approve = options.h2 ? H2_Qor_Approval : Qor_Approval;
  const int result =
      approve(request.data(), static_cast<int>(request.size()),
              options.signatureType.c_str(), signature.data(),
              static_cast<int>(signature.size()), response.data());

  std::printf("%s result %d: %s\n",
              options.h2 ? "H2_Qor_Approval" : "Qor_Approval", result,
              ResultMeaning(result));
  PrintRequest(result, request);
  if (result == QORCAT_OK || result == QORCAT_INCOMPLETE ||
      result == QORCAT_REVERSED) {
    PrintReply(response);
  }
  return result == QORCAT_OK ? 0 : 1;
}

}  // namespace qorcat::cli
