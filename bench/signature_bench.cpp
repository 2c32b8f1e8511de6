// The signature sealer against the primitives it cannot avoid, and the
// library's own DES against libcrypto's (which lives in the legacy
// provider, loaded here only).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdint>
#include <memory>

#include "signature/des.h"
#include "signature/envelope_format.h"
#include "signature/md5.h"
#include "signature/signature_codec.h"

namespace {

using namespace qorcat::signature;

// The largest seal: every nibble group present, so 128 payload blocks,
// plus the session key and two digest halves.
constexpr std::size_t kSealDesBlocks = 131;
// The digest input has the size of the header followed by the bitmap; BM_SealPrimitives fills it
// with i*7 bytes instead of real header and bitmap data.
constexpr std::size_t kDigestInputSize =
    kSignatureHeaderSize + kSignatureBitmapSize;

using Header = std::array<std::uint8_t, kSignatureHeaderSize>;

Header MakeHeader() {
  Header header{};
  for (std::size_t i = 0; i < header.size(); ++i) {
    // Digits '0' to '9' repeat across the header: byte 12, for example, is '2'.
    header[i] = static_cast<std::uint8_t>('0' + i % 10);
  }
  return header;
}

SignatureBitmap FullBitmap() {
  SignatureBitmap bitmap{};
  for (std::size_t i = 0; i < bitmap.size(); ++i) {
    // The OR with 0x11 sets bit 0 and bit 4, so both nibbles of every byte are nonzero: i=0 gives
    // 0x11, i=1 gives 29|0x11 = 0x1D.
    bitmap[i] = static_cast<std::uint8_t>((i * 29) | 0x11);
  }
  return bitmap;
}

constexpr DesKey kKey = {0x5D, 0x7E, 0x13, 0xA9, 0xC0, 0xF4, 0xB2, 0x68};

void BM_SealSignature(benchmark::State& state) {
  const Header header = MakeHeader();
  const SignatureBitmap bitmap = FullBitmap();
  std::array<std::uint8_t, kEnvelopeBufferSize> out{};
  std::int32_t length = 0;
  for (auto _ : state) {
    // A new SealingCodec is made on each iteration, so its construction is timed with the seal.
    SealingCodec().SealSignature(out, length, header, bitmap);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Only the last iteration's length is checked; if the full bitmap did not give the largest
  // envelope, the result is reported as an error rather than as a worst-case time.
  if (length != static_cast<std::int32_t>(kMaxEnvelopeSize)) {
    state.SkipWithError("not the largest envelope");
  }
}

void BM_SealPrimitives(benchmark::State& state) {
  std::array<std::uint8_t, kDigestInputSize> input{};
  for (std::size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<std::uint8_t>(i * 7);
  }
  std::array<std::uint8_t, kSealDesBlocks * kDesBlockSize> blocks{};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    blocks[i] = static_cast<std::uint8_t>(i * 13);
  }
  // Each iteration does one MD5 over the input and kSealDesBlocks single-block encryptions.
  for (auto _ : state) {
    Md5Context context;
    Md5Init(context);
    Md5Update(context, input);
    Md5Digest digest{};
    if (!Md5Final(context, digest)) {
      state.SkipWithError("digest failed");
      break;
    }
    benchmark::DoNotOptimize(digest.data());
    for (std::size_t offset = 0; offset < blocks.size();
         offset += kDesBlockSize) {
      // blocks.size() is a multiple of kDesBlockSize, so first<kDesBlockSize> always has a whole
      // block after offset.
      const auto block =
          std::span(blocks).subspan(offset).first<kDesBlockSize>();
      // Input and output are the same span, so every iteration encrypts the previous iteration's
      // ciphertext.
      DesBlock(kDesEncrypt, block, kKey, block);
    }
    benchmark::DoNotOptimize(blocks.data());
    benchmark::ClobberMemory();
  }
}

void BM_DesBlock(benchmark::State& state) {
  std::array<std::uint8_t, kDesBlockSize> block = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    DesBlock(kDesEncrypt, block, kKey, block);
    benchmark::DoNotOptimize(block.data());
  }
}

// Deleters for std::unique_ptr, so the context and the fetched cipher are freed on every return
// path.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const {
    EVP_CIPHER_CTX_free(context);
  }
};
struct CipherFree {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// libcrypto's single DES, or null when the legacy provider is missing.
EVP_CIPHER* LegacyDes() {
  // Both statics are set up once per process; when the legacy provider does not load, the fetch is
  // skipped and the cipher stays null.
  static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
  static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
      loaded ? EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr) : nullptr);
  return cipher.get();
}

// One block under a key set up for it, as DesBlock does: key schedule and
// encryption of one block per iteration.
void BM_OpenSslLegacyDes(benchmark::State& state) {
  EVP_CIPHER* des = LegacyDes();
  const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(
      EVP_CIPHER_CTX_new());
  if (des == nullptr || context == nullptr) {
    state.SkipWithError("OpenSSL's legacy provider (DES) is not available");
    return;
  }
  const auto encrypt = [&](std::array<std::uint8_t, kDesBlockSize>& block) {
    int written = 0;
    // Passing the key on each call sets the key up again every time; with padding off,
    // EncryptUpdate must write exactly one block.
    return EVP_EncryptInit_ex2(context.get(), des, kKey.data(), nullptr,
                               nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
           EVP_EncryptUpdate(context.get(), block.data(), &written,
                             block.data(),
                             static_cast<int>(block.size())) == 1 &&
           written == static_cast<int>(kDesBlockSize);
  };
  std::array<std::uint8_t, kDesBlockSize> block = {1, 2, 3, 4, 5, 6, 7, 8};
  std::array<std::uint8_t, kDesBlockSize> ours{};
  // DesBlock writes into ours while OpenSSL encrypts block in place, both from the same plaintext;
  // a mismatch skips the benchmark, so only agreeing ciphers are timed.
  DesBlock(kDesEncrypt, block, kKey, ours);
  if (!encrypt(block) || block != ours) {
    state.SkipWithError("OpenSSL's DES fails or disagrees with DesBlock");
    return;
  }
  for (auto _ : state) {
    if (!encrypt(block)) {
      state.SkipWithError("OpenSSL's DES failed");
      break;
    }
    benchmark::DoNotOptimize(block.data());
  }
}

// None of these sets Iterations or Unit, so Google Benchmark chooses the iteration count and
// reports in nanoseconds.
BENCHMARK(BM_SealSignature);
BENCHMARK(BM_SealPrimitives);
BENCHMARK(BM_DesBlock);
BENCHMARK(BM_OpenSslLegacyDes);

}  // namespace
