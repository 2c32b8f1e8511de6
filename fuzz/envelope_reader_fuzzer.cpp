// The signature envelope and block reader, as the host runs it on a "SIGK"
// block. Input parts: the compressed form (presence bitmap, packed
// nibbles), the 16 digest bytes, an optional byte offset and value to
// change in the sealed envelope, and a raw block read as it is.
//
// Properties: an envelope sealed under the fixed session key opens to that
// key and digest; whatever opens, re-compressing its bitmap gives back
// exactly the compressed form that was sealed.
#include <algorithm>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "sealed_envelope.h"
#include "signature/nibble_groups.h"
#include "signature/signature_block_format.h"
#include "signature/signature_block_reader.h"

namespace {

using namespace qorcat::signature;
namespace framing = qorcat::framing;

std::vector<std::uint8_t> InBlock(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> block(framing::kSignatureBlockPayloadOffset);
  std::copy_n(framing::kSignatureBlockTag, framing::kSignatureBlockTagSize,
              block.begin());
  block[framing::kSignatureBlockTypeOffset] = framing::kSealedBlockType;
  const std::string digits = std::to_string(payload.size() + 10000).substr(1);
  std::copy(digits.begin(), digits.end(),
            block.begin() + framing::kSignatureBlockLengthOffset);
  std::copy(framing::kAcknowledgement.begin(), framing::kAcknowledgement.end(),
            block.begin() + framing::kSignatureBlockAckOffset);
  block.insert(block.end(), payload.begin(), payload.end());
  block.push_back(BlockCheckByte(block, block.size() + 1));
  return block;
}

struct Sealed {
  std::vector<std::uint8_t> clear;  // the compressed form sealed
  Md5Digest digest;
  std::vector<std::uint8_t> envelope;
  bool changed;  // a byte of the envelope was changed after sealing
};

void CheckOpened(const std::optional<OpenedSignature>& opened,
                 const Sealed& sealed) {
  if (!opened) return;
  std::array<std::uint8_t, kMaxCompressedSize> again{};
  const std::size_t size = CompressNibbleGroups(opened->bitmap, again);
  QORCAT_FUZZ_CHECK(size + kEnvelopeOverhead == sealed.envelope.size());
  if (sealed.changed) return;
  QORCAT_FUZZ_CHECK(opened->sessionKey == qorcat::fuzz::kFuzzSessionKey);
  QORCAT_FUZZ_CHECK(opened->digest == sealed.digest);
  QORCAT_FUZZ_CHECK(
      size == sealed.clear.size() &&
      std::equal(sealed.clear.begin(), sealed.clear.end(), again.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  qorcat::fuzz::InputParts parts({data, size});
  const auto compressed = parts.Next();
  Sealed sealed{qorcat::fuzz::SealableForm(compressed), {}, {}, false};
  const auto digestPart = parts.Next();
  std::copy_n(digestPart.begin(),
              std::min(digestPart.size(), sealed.digest.size()),
              sealed.digest.begin());
  sealed.envelope = qorcat::fuzz::SealForFuzzing(compressed, sealed.digest);
  const auto change = parts.Next();
  sealed.changed = change.size() >= 3 && change[2] != 0;
  if (sealed.changed) {
    const std::size_t at =
        static_cast<std::size_t>(change[0] << 8 | change[1]) %
        sealed.envelope.size();
    sealed.envelope[at] ^= change[2];
  }
  CheckOpened(OpenSignatureBlock(InBlock(sealed.envelope)), sealed);

  const auto raw = parts.Next();
  if (const auto contents = ReadSignatureBlock(raw)) {
    QORCAT_FUZZ_CHECK(contents->payload.size() +
                          framing::kSignatureBlockOverhead ==
                      raw.size());
  }
  (void)OpenSignatureBlock(raw);
  return 0;
}
