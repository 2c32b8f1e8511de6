/*
 * Makes or reads the simulated host's key and certificate with OpenSSL and hands them out as PEM
 * and as a SHA-256 pin. Generate makes a key of the chosen kind and fills in a version-3
 * certificate whose issuer is its own subject. It then gives the certificate a random serial and
 * an IP-plus-DNS subject alternative name, and signs it with the digest that goes with the key
 * kind. Load takes the first PEM certificate as the host's own and any later ones as the chain,
 * then reads the key and checks that it matches. Every failure goes through Fail, which empties
 * OpenSSL's error queue and throws.
 */
#include "host-sim/server_identity.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "transport/openssl/spki_digest.h"

namespace qorcat::hostsim {
namespace {

// Offsets from the current time in seconds: notBefore is 60 s in the past, notAfter 24 * 60 * 60 =
// 86400 s ahead.
constexpr long kNotBeforeSeconds = -60;
constexpr long kValiditySeconds = 24L * 60 * 60;
// With BN_RAND_TOP_ANY the top bit may be zero, so a serial can come out shorter than 64 bits.
constexpr int kSerialBits = 64;

// The error queue is emptied before throwing, so later OpenSSL calls on this thread do not see
// errors left over from this one.
[[noreturn]] void Fail(const char* what) {
  ERR_clear_error();
  throw std::runtime_error(std::string("host identity: ") + what);
}

void AddExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) Fail("extension");
  const int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  if (added != 1) Fail("extension");
}

// The BIGNUM is freed on both paths; BN_to_ASN1_INTEGER writes the value into the certificate's
// own serial field.
void SetRandomSerial(X509* certificate) {
  BIGNUM* serial = BN_new();
  if (serial == nullptr ||
      BN_rand(serial, kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate)) ==
          nullptr) {
    BN_free(serial);
    Fail("serial number");
  }
  BN_free(serial);
}

// An enum value outside the switch yields nullptr, which Generate reports as a "key" failure.
EVP_PKEY* GenerateKey(KeyKind kind) {
  switch (kind) {
    case KeyKind::kEcP256:
      return EVP_EC_gen("P-256");
    case KeyKind::kRsa2048:
      return EVP_RSA_gen(2048);
    case KeyKind::kLegacyRsa1024Sha1:
      return EVP_RSA_gen(1024);
  }
  return nullptr;
}

const EVP_MD* SignatureDigest(KeyKind kind) {
  return kind == KeyKind::kLegacyRsa1024Sha1 ? EVP_sha1() : EVP_sha256();
}

struct FileClose {
  void operator()(BIO* file) const { BIO_free(file); }
};

// Fail copies the message into its own string before throwing, so the temporary passed to it is
// still alive when it is read.
std::unique_ptr<BIO, FileClose> OpenPem(const std::string& path) {
  std::unique_ptr<BIO, FileClose> file(BIO_new_file(path.c_str(), "r"));
  if (!file) Fail(("cannot read " + path).c_str());
  return file;
}

}  // namespace

// kind_ stays at its default, and loaded_ alone makes legacy() true for a loaded identity.
ServerIdentity ServerIdentity::Load(const std::string& certificateFile,
                                    const std::string& keyFile) {
  ServerIdentity identity;
  identity.loaded_ = true;
  const auto certificates = OpenPem(certificateFile);
  // PEM_read_bio_X509 returns null both at the end of the file and on a block it cannot parse;
  // either one ends the loop.
  while (X509* read =
             PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr)) {
    std::shared_ptr<X509> certificate(read, X509_free);
    if (!identity.certificate_) {
      identity.certificate_ = std::move(certificate);
    } else {
      identity.chain_.push_back(std::move(certificate));
    }
  }
  ERR_clear_error();  // The end of the file ends the loop with an error.
  if (!identity.certificate_) Fail("no certificate in the certificate file");
  // The key BIO is a temporary that lives until the end of this statement, so it is freed only
  // after the key has been read.
  identity.key_.reset(PEM_read_bio_PrivateKey(OpenPem(keyFile).get(), nullptr,
                                              nullptr, nullptr),
                      EVP_PKEY_free);
  if (!identity.key_) Fail("no private key in the key file");
  // Only the first certificate is checked against the key; the chain is not checked.
  if (X509_check_private_key(identity.certificate_.get(),
                             identity.key_.get()) != 1) {
    Fail("the private key is not the certificate's");
  }
  return identity;
}

ServerIdentity ServerIdentity::Generate(const std::string& commonName,
                                        const std::string& ipAddress,
                                        KeyKind kind) {
  ServerIdentity identity;
  identity.kind_ = kind;
  identity.key_.reset(GenerateKey(kind), EVP_PKEY_free);
  if (!identity.key_) Fail("key");
  identity.certificate_.reset(X509_new(), X509_free);
  X509* certificate = identity.certificate_.get();
  if (certificate == nullptr) Fail("certificate");

  // The subject name is fetched before the CN is added, and the same name then becomes the issuer,
  // which makes the certificate self-signed. A length of -1 makes OpenSSL take the common name up
  // to its terminating zero.
  X509_NAME* name = X509_get_subject_name(certificate);
  if (X509_set_version(certificate, X509_VERSION_3) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(certificate), kNotBeforeSeconds) ==
          nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(certificate), kValiditySeconds) ==
          nullptr ||
      X509_set_pubkey(certificate, identity.key_.get()) != 1 ||
      X509_NAME_add_entry_by_txt(
          name, "CN", MBSTRING_ASC,
          reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
          0) != 1 ||
      X509_set_issuer_name(certificate, name) != 1) {
    Fail("certificate fields");
  }
  SetRandomSerial(certificate);
  std::string alternativeNames = "IP:";
  alternativeNames += ipAddress;
  for (const char* dnsName : kDnsNames) {
    alternativeNames += ",DNS:";
    alternativeNames += dnsName;
  }
  AddExtension(certificate, NID_subject_alt_name, alternativeNames);
  // X509_sign returns the signature's size on success, so anything at or below zero counts as
  // failure.
  if (X509_sign(certificate, identity.key_.get(), SignatureDigest(kind)) <= 0) {
    Fail("signature");
  }
  return identity;
}

// The memory BIO is freed before the empty check, so a failed PEM write throws without leaking it.
std::string ServerIdentity::CertificatePem() const {
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr) Fail("PEM buffer");
  std::string pem;
  if (PEM_write_bio_X509(memory, certificate_.get()) == 1) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    if (data != nullptr && size > 0) {
      pem.assign(data, static_cast<std::size_t>(size));
    }
  }
  BIO_free(memory);
  if (pem.empty()) Fail("PEM");
  return pem;
}

std::array<std::uint8_t, 32> ServerIdentity::SpkiSha256() const {
  transport::SpkiPin digest{};
  if (!transport::SpkiDigest(certificate_.get(), digest)) {
    Fail("public key digest");
  }
  return digest;
}

// The result is "sha256//" followed by 44 base64 characters: 52 characters in all.
std::string ServerIdentity::Pin() const {
  const std::array<std::uint8_t, 32> digest = SpkiSha256();
  // Base64 of 32 bytes: 44 characters, and the terminating zero.
  std::array<unsigned char, 45> encoded{};
  EVP_EncodeBlock(encoded.data(), digest.data(),
                  static_cast<int>(digest.size()));
  std::string pin = "sha256//";
  pin += reinterpret_cast<const char*>(encoded.data());
  return pin;
}

}  // namespace qorcat::hostsim
