// The signature block builder with the caller's data. Input parts: the
// type byte ('P', 'K', 'C', 'B' or any other), the signature header (cut
// or zero-padded to 81 bytes) and the data; for 'B' the data is written to
// a regular file whose path is passed.
//
// Properties: a 'P' or 'K' block reads back with its payload; a 'C' or 'B'
// block opens with the master key and its digest matches the header.
#include <algorithm>
#include <fstream>

#include "approval/signature_block.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "qorcatssl.h"
#include "signature/envelope_reader.h"
#include "signature/signature_block_reader.h"
#include "support/temp_dir.h"

namespace {

using namespace qorcat;

const testing::TempDir& Directory() {
  static const testing::TempDir directory;
  return directory;
}

std::string WriteSignatureFile(std::span<const std::uint8_t> content) {
  const std::string path = (Directory().path() / "signature.bmp").string();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
  return path;
}

void CheckBlock(
    std::span<const std::uint8_t> block, char type,
    std::span<const std::uint8_t> data,
    std::span<const std::uint8_t, approval::kSignatureHeaderSize> header) {
  if (type == 'P' || type == 'K') {
    const auto contents = signature::ReadSignatureBlock(block);
    QORCAT_FUZZ_CHECK(contents.has_value());
    QORCAT_FUZZ_CHECK(std::equal(contents->payload.begin(),
                                 contents->payload.end(), data.begin(),
                                 data.end()));
  } else if (type == 'C' || type == 'B') {
    const auto opened = signature::OpenSignatureBlock(block);
    QORCAT_FUZZ_CHECK(opened.has_value());
    QORCAT_FUZZ_CHECK(signature::DigestMatches(*opened, header));
  } else {
    QORCAT_FUZZ_CHECK(block.size() == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz::InputParts parts({data, size});
  const char type = static_cast<char>(parts.NextByte());
  std::array<std::uint8_t, approval::kSignatureHeaderSize> header{};
  const auto headerPart = parts.Next();
  std::copy_n(headerPart.begin(), std::min(headerPart.size(), header.size()),
              header.begin());
  const auto payload = parts.Next();

  std::string path;
  auto signatureData = payload;
  if (type == 'B') {
    path = WriteSignatureFile(payload);
    signatureData = fuzz::AsBytes(path);
  }
  std::array<std::uint8_t, approval::kSignatureBlockBufferSize> block{};
  int length = -1;
  const int result = approval::BuildSignatureBlock(
      block, length,
      std::span<const char, approval::kSignatureHeaderSize>(
          reinterpret_cast<const char*>(header.data()), header.size()),
      type, signatureData);
  if (result != QORCAT_OK) return 0;
  QORCAT_FUZZ_CHECK(length > 0 &&
                    static_cast<std::size_t>(length) <= block.size());
  CheckBlock(std::span(block).first(static_cast<std::size_t>(length)), type,
             payload, header);
  return 0;
}
