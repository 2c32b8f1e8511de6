#include "signature/md5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace qorcat::signature {
namespace {

struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Fetched once: an implicit fetch on every digest would search the
// provider store each time.
const EVP_MD* Md5Algorithm() {
  static const std::unique_ptr<EVP_MD, MdFree> md5(
      EVP_MD_fetch(nullptr, "MD5", nullptr));
  return md5.get();
}

}  // namespace

Md5Context::~Md5Context() { EVP_MD_CTX_free(evp_); }

void Md5Init(Md5Context& context) {
  if (context.evp_ == nullptr) context.evp_ = EVP_MD_CTX_new();
  const EVP_MD* md5 = Md5Algorithm();
  context.usable_ = context.evp_ != nullptr && md5 != nullptr &&
                    EVP_DigestInit_ex2(context.evp_, md5, nullptr) == 1;
}

void Md5Update(Md5Context& context, std::span<const std::uint8_t> data) {
  if (!context.usable_ || data.empty()) return;
  context.usable_ =
      EVP_DigestUpdate(context.evp_, data.data(), data.size()) == 1;
}

bool Md5Final(Md5Context& context, std::span<std::uint8_t, kMd5Size> digest) {
  unsigned int written = 0;
  const bool computed =
      context.usable_ &&
      EVP_DigestFinal_ex(context.evp_, digest.data(), &written) == 1 &&
      written == kMd5Size;
  context.usable_ = false;
  if (!computed) std::fill(digest.begin(), digest.end(), std::uint8_t{0});
  return computed;
}

}  // namespace qorcat::signature
