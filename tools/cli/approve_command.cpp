// qorcat approve: one approval through Qor_Approval or H2_Qor_Approval.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "common/command_line.h"
#include "common/message_file.h"
#include "exit_status.h"
#include "framing/bcd.h"
#include "framing/message_annotation.h"
#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "output.h"
#include "qorcatssl.h"
#include "request_after_reversal.h"

namespace qorcat::cli {
namespace {

// Limits of the values that go into the request qorcat builds.
constexpr std::size_t kLongestAccount = 37;  // a card's track 2 data
constexpr std::size_t kAmountDigits = 12;    // data field 5, zero-padded
// The signature image is read whole; a 128 x 64 BMP is 1086 bytes, and
// anything much larger is not one.
constexpr std::size_t kLargestImage = 64 * 1024;

struct ApproveOptions {
  bool h2 = false;
  std::string terminal = "TERM0001";
  std::string code = "D1";
  std::string account = "9410000000001234=2512";
  std::string amount = "000000001004";
  bool requestFieldGiven = false;  // one of the four above
  std::optional<std::vector<unsigned char>> requestFile;
  std::string signatureType;  // empty: no signature
  std::vector<unsigned char> signatureData;
};

constexpr char kSummary[] =
    "Builds an approval request (or takes one from a file), calls\n"
    "Qor_Approval (port 6002) or H2_Qor_Approval (--h2, port 17003) and\n"
    "prints the result, the request as sent and the host's reply. The\n"
    "library stamps the serial number and the CRC.";

const std::string kDetails = std::string(
                                 "--request and qorcat decode read the same "
                                 "files: hex text (pairs of hex\n"
                                 "digits, spaces, line breaks and 0x "
                                 "allowed), else raw bytes.\n\n"
                                 "exit status:\n") +
                             kApproveExitStatuses;

// Takes one signature option; only one may be given.
std::string TakeSignature(ApproveOptions& options, const char* type,
                          std::vector<unsigned char> data) {
  if (!options.signatureType.empty()) {
    return "only one of --signature-bmp, --signature-image and "
           "--signature-payload may be given";
  }
  options.signatureType = type;
  options.signatureData = std::move(data);
  return "";
}

std::vector<unsigned char> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

std::vector<tools::Option> Options(ApproveOptions& o) {
  // A value that goes into the built request; refused with --request.
  auto field = [&o](std::string& target, std::size_t longest, bool digits) {
    return [&o, &target, longest, digits](std::string_view value) {
      std::string rule = digits ? tools::Digits(value, longest)
                                : tools::PrintableText(value, longest);
      if (rule.empty()) {
        target = value;
        o.requestFieldGiven = true;
      }
      return rule;
    };
  };
  return {
      {"--h2", "", "call H2_Qor_Approval on port 17003",
       [&o](std::string_view) {
         o.h2 = true;
         return std::string();
       }},
      {"--terminal", "ID",
       "terminal identifier, 1 to 8 characters (default TERM0001)",
       field(o.terminal, framing::kTerminalIdSize, false)},
      {"--code", "CODE",
       "transaction code, 1 to 8 characters; its first two also fill the "
       "short code (default D1)",
       field(o.code, framing::kTransactionCodeSize, false)},
      {"--account", "TEXT",
       "data field 3, the card account, 1 to 37 characters",
       field(o.account, kLongestAccount, false), true},
      {"--amount", "DIGITS",
       "data field 5, 1 to 12 digits, zero-padded to 12 (default 1004)",
       field(o.amount, kAmountDigits, true)},
      {"--request", "FILE",
       "send the request in FILE (hex text or raw bytes) instead of "
       "building one",
       [&o](std::string_view path) {
         std::string rule;
         auto file = tools::ReadMessageFile(std::string(path), rule);
         if (file) o.requestFile = std::move(file->bytes);
         return rule;
       }},
      {"--signature-bmp", "FILE",
       "signature type B: the library reads the BMP file itself (a missing "
       "file gives result 2, nothing sent)",
       [&o](std::string_view path) {
         return TakeSignature(o, "B", Bytes(path));
       }},
      {"--signature-image", "FILE",
       "signature type C: qorcat reads the BMP file and passes the image",
       [&o](std::string_view path) {
         std::vector<std::uint8_t> image;
         std::string rule = tools::ReadWholeFile(path, kLargestImage, image);
         return rule.empty() ? TakeSignature(o, "C", std::move(image)) : rule;
       }},
      {"--signature-payload", "TEXT",
       "signature type P: TEXT is the signature block's payload",
       [&o](std::string_view text) {
         return TakeSignature(o, "P", Bytes(text));
       }},
  };
}

// A well-formed request: the header and five data fields, with field 3
// the account and field 5 the amount, and a sixth field after them so
// that field 5 ends at its separator.
std::vector<unsigned char> SampleRequest(const ApproveOptions& options) {
  std::string amount = options.amount;
  amount.insert(0, kAmountDigits - amount.size(), '0');
  std::vector<unsigned char> request(framing::kMaxRequestLength);
  const std::string_view fields[] = {"01", "0000", options.account,
                                     "00", amount, "0"};
  const auto length = framing::BuildMessage(
      request, {options.terminal, ' ', "0000", options.code, options.code},
      fields);
  request.resize(length.value_or(0));
  return request;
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
  const auto optionTable = Options(options);
  const tools::CommandLine line{
      "qorcat approve", kSummary, optionTable, {}, kDetails};
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, args))) {
    return *status;
  }
  if (options.requestFile && options.requestFieldGiven) {
    return tools::RefuseUsage(
        line.program, "--request",
        "cannot be combined with --terminal, --code, --account or --amount");
  }
  auto request =
      options.requestFile ? *options.requestFile : SampleRequest(options);
  std::vector<unsigned char> response(QORCAT_RESPONSE_SIZE, 0);
  const auto approve = options.h2 ? H2_Qor_Approval : Qor_Approval;
  const int result =
      approve(request.data(), static_cast<int>(request.size()),
              options.signatureType.c_str(), options.signatureData.data(),
              static_cast<int>(options.signatureData.size()), response.data());

  std::printf("%s result %d: %s\n",
              options.h2 ? "H2_Qor_Approval" : "Qor_Approval", result,
              ResultMeaning(result).c_str());
  PrintRequest(result, request);
  if (result == QORCAT_OK || result == QORCAT_INCOMPLETE ||
      result == QORCAT_REVERSED) {
    PrintReply(response);
  }
  return ApprovalExitStatus(result);
}

}  // namespace qorcat::cli
