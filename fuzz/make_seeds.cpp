// Writes the seed corpora of the fuzz targets, one directory per target,
// from the project's own builders: sealed envelopes, signature blocks,
// requests, rule blocks, setup responses, INI files, host messages and
// the scenarios in the repository.
//   make_seeds OUTPUT_DIRECTORY SCENARIO_DIRECTORY
#include <filesystem>
#include <fstream>
#include <iostream>

#include "approval/owed/owed_record.h"
#include "approval/signature_block.h"
#include "framing/message_builder.h"
#include "fuzz_input.h"
#include "rule_download_conversation.h"
#include "rule_encoding.h"
#include "sealed_envelope.h"
#include "setup_conversation.h"
#include "signature/nibble_groups.h"
#include "signature/signature_block_builder.h"
#include "standard_conversation.h"

namespace {

namespace fs = std::filesystem;
using namespace qorcat;
using Bytes = std::vector<std::uint8_t>;
using fuzz::AsBytes;
using fuzz::JoinParts;

// Writes each seed as its own file under root/target. The counter is shared by every target, so
// names run seed-0, seed-1 and so on across the whole run rather than per directory. A name
// therefore never repeats within one run, though a file left by an earlier run under the same name
// is overwritten.
class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : root_(std::move(root)) {}
  void Write(const std::string& target, std::span<const std::uint8_t> seed) {
    const fs::path directory = root_ / target;
    fs::create_directories(directory);
    std::ofstream out(directory / ("seed-" + std::to_string(count_++)),
                      std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()),
              static_cast<std::streamsize>(seed.size()));
  }

 private:
  fs::path root_;
  int count_ = 0;
};

// A bitmap with a few strokes: rows of ink every `step` bytes.
signature::SignatureBitmap Strokes(std::size_t step) {
  // Bytes at 0, step, 2·step and so on get 0x5A XOR their index, cut to 8 bits, and all others
  // stay zero. For step 7, byte 0 is 0x5A and byte 7 is 0x5D.
  signature::SignatureBitmap bitmap{};
  for (std::size_t i = 0; i < bitmap.size(); i += step) {
    bitmap[i] = static_cast<std::uint8_t>(0x5A ^ i);
  }
  return bitmap;
}

Bytes Message(std::string_view terminal, std::string_view code,
              std::initializer_list<std::string_view> fields,
              std::string_view shortCode = "00") {
  // The header always uses ' ' and "0042" around the given terminal and code. A build that yields
  // no length leaves an empty seed rather than 4096 zero bytes.
  Bytes buffer(4096);
  const framing::MessageHeader header{terminal, ' ', "0042", code, shortCode};
  const auto length = framing::BuildMessage(
      buffer, header, std::span(fields.begin(), fields.size()));
  buffer.resize(length.value_or(0));
  return buffer;
}

Bytes CardRequest(std::string_view code) {
  return Message(
      "TERM0001", code,
      {"0", "1", "94111111111111111=2512101", "2", "000000015000", "3"});
}

// A signature image: the 62-byte header left zero, then the pixels.
Bytes SignatureImage(std::size_t step) {
  Bytes image(signature::kImageHeaderSize);
  const auto bitmap = Strokes(step);
  image.insert(image.end(), bitmap.begin(), bitmap.end());
  return image;
}

void EnvelopeSeeds(SeedWriter& out) {
  // The steps run from ink in every byte to ink every 1025 bytes, so the compressed sizes differ
  // widely.
  for (const std::size_t step : {1, 7, 64, 1025}) {
    std::array<std::uint8_t, signature::kMaxCompressedSize> compressed{};
    const std::size_t size =
        signature::CompressNibbleGroups(Strokes(step), compressed);
    // Aggregate initialization zeroes the digest bytes not listed.
    const signature::Md5Digest digest{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    out.Write("envelope_reader",
              JoinParts({std::span(compressed).first(size), digest, {}, {}}));
  }
}

void SignatureBuilderSeeds(SeedWriter& out) {
  const std::string header(approval::kSignatureHeaderSize, '0');
  const std::uint8_t types[] = {'P', 'K', 'C', 'B', 'X'};
  for (const std::uint8_t type : types) {
    // 'P' and 'K' carry 100 bytes of 0x41; every other type carries a stroked image with the
    // header zeroed.
    const Bytes data =
        type == 'P' || type == 'K' ? Bytes(100, 0x41) : SignatureImage(3);
    out.Write("signature_block_builder",
              JoinParts({std::span(&type, 1), AsBytes(header), data}));
  }
}

void RuleDownloadSeeds(SeedWriter& out) {
  const std::uint8_t clock[] = {1, 12, 31, 23, 59, 59};
  for (const bool shortNames : {true, false}) {
    // One seed per naming mode, each with three rule blocks: plain data, gzip-stored content in
    // base64, and one with reply code "9999". Five 0x06 bytes follow the blocks.
    Bytes request = Message("TERM0001", "RULE", {shortNames ? "M" : "S"});
    hostsim::RuleBlock plain{.name = "BIN_RANGES.DAT", .data = "4111;4999"};
    const std::string content = "LIMIT=100000\n";
    hostsim::RuleBlock packed{
        .name = "CARD_LIMITS.DAT",
        .data = hostsim::Base64(hostsim::GzipStored(AsBytes(content)))};
    hostsim::RuleBlock failed{.replyCode = "9999", .name = "X"};
    const Bytes end(5, 0x06);
    out.Write(
        "rule_download",
        JoinParts({request, clock, hostsim::RuleDataBlock(plain, shortNames),
                   hostsim::RuleDataBlock(packed, shortNames),
                   hostsim::RuleDataBlock(failed, shortNames), end}));
  }
}

void SetupSeeds(SeedWriter& out) {
  out.Write("setup_response", hostsim::SetupResponse({}, "TERM0001"));
  // The default answer first, then one with 40-character fields.
  hostsim::SetupAnswer longer{.field3 = std::string(40, 'A'),
                              .field4 = std::string(40, 'B'),
                              .field5 = "12345",
                              .field6 = "2026121223595900"};
  out.Write("setup_response", hostsim::SetupResponse(longer, "TERM0001"));
}

void IniSeeds(SeedWriter& out) {
  // The texts vary line endings (CRLF, LF, a lone trailing CR), a comment line, a quoted value and
  // an empty text. Each seed assigns SerialNumber=43 and keeps Terminal in the same section as the
  // other key to read back.
  const std::string_view texts[] = {
      "[QorCatSSL]\r\nSerialNumber=42\r\nTerminal=TERM0001\r\n",
      "; profile\n[A]\nx = 1\n\n[QorCatSSL]\nSerialNumber=\"7\"\n",
      "[S]\r\nA=5\r", ""};
  for (const std::string_view text : texts) {
    out.Write(
        "ini_text",
        JoinParts({AsBytes(text), AsBytes("QorCatSSL"), AsBytes("SerialNumber"),
                   AsBytes("43"), AsBytes("QorCatSSL"), AsBytes("Terminal")}));
  }
}

void RequestTextSeeds(SeedWriter& out) {
  const std::uint8_t date[] = {0x07, 0xEA, 12, 12};
  // Codes are padded with spaces to eight characters.
  for (const std::string_view code : {"D1      ", "CC!     ", "AB      "}) {
    out.Write("request_texts",
              JoinParts({CardRequest(code), AsBytes("0041"), date}));
  }
}

void ToolkitSeeds(SeedWriter& out) {
  const std::string content = "BIN=411111\r\n";
  const std::uint8_t plain = 0;
  const std::uint8_t encode = 1;
  const Bytes gzip = hostsim::GzipStored(AsBytes(content));
  const std::string base64 = hostsim::Base64(gzip);
  // Mode 0 with plain text, which the fuzzer checks is stored exactly as given.
  out.Write("gzip_toolkit",
            JoinParts({std::span(&plain, 1), AsBytes("RULES.DAT"),
                       AsBytes(content)}));
  // Mode 0 with base64 already made, so the toolkit sees text that may start as gzip.
  out.Write("gzip_toolkit", JoinParts({std::span(&plain, 1),
                                       AsBytes("RULES.DAT"), AsBytes(base64)}));
  // Mode 1 with raw gzip bytes, which the fuzzer turns into base64 itself.
  out.Write("gzip_toolkit",
            JoinParts({std::span(&encode, 1), AsBytes("RULES.DAT"), gzip}));
}

void AnnotationSeeds(SeedWriter& out) {
  const Bytes request = CardRequest("D1      ");
  out.Write("message_annotation", request);
  // The second seed is a whole stream: the ready signal, the request, a reply, five 0x06 bytes and
  // a block text.
  Bytes stream = hostsim::ReadySignal();
  stream.insert(stream.end(), request.begin(), request.end());
  const Bytes reply = Message("TERM0001", "D1      ", {"0000", "A0042001"});
  stream.insert(stream.end(), reply.begin(), reply.end());
  stream.insert(stream.end(), 5, 0x06);
  // The literal is split after "\x06" because a hex escape takes every hex digit that follows;
  // "\x06ABC" would be read as one escape.
  const std::string_view block =
      "SIGP0003\x06\x06\x06\x06\x06"
      "ABCx";
  stream.insert(stream.end(), block.begin(), block.end());
  out.Write("message_annotation", stream);
}

void CallerMessageSeeds(SeedWriter& out) {
  const Bytes reply =
      Message("TERM0001", "D1      ", {"0000", "A0042001", "OK"});
  // Index 2 and output size 32 fill the field-read parts. The four texts after them feed the build
  // check, with its data fields separated by 0x1C bytes. The literal is split for the same
  // hex-escape reason.
  const std::uint8_t index = 2;
  const std::uint8_t size = 32;
  out.Write("caller_message",
            JoinParts({reply, std::span(&index, 1), std::span(&size, 1),
                       AsBytes("TERM0001"), AsBytes("D1"), AsBytes("D1"),
                       AsBytes("01\x1C"
                               "0000\x1C"
                               "1004")}));
}

void OwedRecordSeeds(SeedWriter& out) {
  // The second record leaves its text members empty, so empty fields also reach the parser.
  const approval::OwedReversal reversal{
      7, 1797130631, 6002, "0042", "0041", "D1      ", "pay.example.test"};
  out.Write("owed_record",
            AsBytes(approval::OwedRecordLine(reversal, "\x01\x02sealed")));
  out.Write("owed_record", AsBytes(approval::OwedRecordLine(
                               {1, 0, 17003, "9998", "", "", ""}, "x")));
}

void ScenarioSeeds(SeedWriter& out, const fs::path& scenarios) {
  // Only .json entries become seeds, each whole file as one. The throwing directory_iterator
  // overload ends the run with an exception if the directory cannot be opened.
  for (const auto& entry : fs::directory_iterator(scenarios)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in),
                           std::istreambuf_iterator<char>()};
    out.Write("scenario_parser", AsBytes(text));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Anything other than exactly two arguments prints the usage and exits with 64.
  if (argc != 3) {
    std::cerr << "usage: make_seeds OUTPUT_DIRECTORY SCENARIO_DIRECTORY\n";
    return 64;
  }
  SeedWriter out(argv[1]);
  // The call order fixes the seed numbers, because every writer shares the one counter.
  EnvelopeSeeds(out);
  SignatureBuilderSeeds(out);
  RuleDownloadSeeds(out);
  SetupSeeds(out);
  IniSeeds(out);
  RequestTextSeeds(out);
  ToolkitSeeds(out);
  AnnotationSeeds(out);
  CallerMessageSeeds(out);
  OwedRecordSeeds(out);
  ScenarioSeeds(out, argv[2]);
  return 0;
}
