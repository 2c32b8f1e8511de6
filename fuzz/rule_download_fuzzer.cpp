// The rule download's handling of the host's blocks, through the same
// processor the conversation uses. Input parts: the request (zero-padded to
// the shortest request), the clock (six bytes: year offset, month, day,
// hour, minute, second, taken as they come), then each block as read.
//
// Properties: every record handed to the writer lies inside the block it
// came from; the completion message keeps to its size and frame.
#include <algorithm>

#include "framing/crc16.h"
#include "framing/message_layout.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "rules/rule_block_processor.h"

namespace {

using namespace qorcat;

// The block being processed: the writer is a plain function pointer, so
// it finds the block here.
std::span<const std::uint8_t> currentBlock;

bool Inside(std::string_view text, std::span<const std::uint8_t> block) {
  const auto* begin = reinterpret_cast<const char*>(block.data());
  return text.empty() || (text.data() >= begin &&
                          text.data() + text.size() <= begin + block.size());
}

// Stands in for the compression toolkit: checks what it is given and
// refuses an empty file name, as the toolkit does.
int CheckingWriter(std::string_view directory, std::string_view data,
                   std::string_view fileName) {
  QORCAT_FUZZ_CHECK(!directory.empty() &&
                    directory.back() == rules::kDirectorySeparator);
  QORCAT_FUZZ_CHECK(Inside(data, currentBlock));
  QORCAT_FUZZ_CHECK(Inside(fileName, currentBlock));
  return fileName.empty() ? -1 : 0;
}

platform::LocalDateTime Clock(std::span<const std::uint8_t> part) {
  std::array<std::uint8_t, 6> value{};
  std::copy_n(part.begin(), std::min(part.size(), value.size()), value.begin());
  return {
      1900 + value[0] * 64, value[1], value[2], value[3], value[4], value[5]};
}

void CheckCompletion(
    const std::array<std::uint8_t, rules::kCompletionBufferSize>& completion) {
  const auto message =
      std::span(completion).first(rules::kCompletionMessageSize);
  QORCAT_FUZZ_CHECK(message[0] == framing::kStx);
  QORCAT_FUZZ_CHECK(message[rules::kCompletionEtxOffset] == framing::kEtx);
  std::array<std::uint8_t, framing::kCrcSize> crc{};
  framing::StoreCrc(
      framing::Crc16(message.first(rules::kCompletionEtxOffset + 1)), crc);
  QORCAT_FUZZ_CHECK(
      std::equal(crc.begin(), crc.end(),
                 message.begin() + rules::kCompletionEtxOffset + 1));
  QORCAT_FUZZ_CHECK(std::all_of(
      completion.begin() + rules::kCompletionMessageSize, completion.end(),
      [](std::uint8_t byte) { return byte == 0; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz::InputParts parts({data, size});
  std::vector<std::uint8_t> request(framing::kMinRequestLength, 0);
  const auto requestPart = parts.Next();
  if (requestPart.size() > request.size()) request.resize(requestPart.size());
  std::copy(requestPart.begin(), requestPart.end(), request.begin());
  const auto now = Clock(parts.Next());

  rules::RuleBlockProcessor processor(request, "rules", CheckingWriter);
  while (!parts.empty()) {
    // Read into a block buffer as the conversation reads it.
    std::array<std::uint8_t, rules::kBlockSize> block{};
    auto received = parts.Next();
    received = received.first(std::min(received.size(), block.size()));
    std::copy(received.begin(), received.end(), block.begin());
    currentBlock = std::span(block).first(received.size());
    if (processor.Process(currentBlock) != rules::BlockOutcome::kHandled) break;
  }
  std::array<std::uint8_t, rules::kCompletionBufferSize> completion{};
  processor.BuildCompletion(now, completion);
  CheckCompletion(completion);
  return 0;
}
