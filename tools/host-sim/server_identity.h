// The simulated host's TLS identity: a private key and a self-signed
// certificate, made fresh at start so that no key is ever checked in.
// Copies share the same key and certificate.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorcat::hostsim {

// The key a host's certificate carries, and how the certificate is signed.
enum class KeyKind {
  kEcP256,             // EC P-256, signed with SHA-256: today's host
  kRsa2048,            // RSA-2048, signed with SHA-256: for RSA key exchange
                       // and ECDHE-RSA suites
  kLegacyRsa1024Sha1,  // RSA-1024, signed with SHA-1: a host of the TLS 1.0
                       // era
};

class ServerIdentity {
 public:
  // The DNS names every generated certificate carries, for clients that
  // reach the host by name or check a configured server name.
  static constexpr const char* kDnsNames[] = {"localhost", "qorcat-host.test"};

  // A key of the given kind and a certificate for it, self-signed, valid
  // from a minute ago for a day, with the given common name, and the given
  // IPv4 address and the DNS names kDnsNames as its subject alternative
  // names. Throws
  // std::runtime_error when OpenSSL cannot make them.
  static ServerIdentity Generate(const std::string& commonName = "qorcat-host",
                                 const std::string& ipAddress = "127.0.0.1",
                                 KeyKind kind = KeyKind::kEcP256);
  static ServerIdentity Generate(KeyKind kind) {
    return Generate("qorcat-host", "127.0.0.1", kind);
  }

  // The key of keyFile and the certificates of certificateFile (PEM): the
  // host's own first, then the intermediates it sends with it. Throws
  // std::runtime_error when a file cannot be read, holds no certificate,
  // or the key is not the first certificate's.
  static ServerIdentity Load(const std::string& certificateFile,
                             const std::string& keyFile);

  // True for a key or signature that today's security levels refuse, and
  // for a loaded identity, which is served whatever its strength.
  bool legacy() const {
    return kind_ == KeyKind::kLegacyRsa1024Sha1 || loaded_;
  }

  EVP_PKEY* key() const { return key_.get(); }
  X509* certificate() const { return certificate_.get(); }
  // The certificates sent after the host's own (a loaded identity's
  // intermediates); empty for a generated one.
  const std::vector<std::shared_ptr<X509>>& chain() const { return chain_; }
  // The certificate in PEM form, e.g. for a client's CA file.
  std::string CertificatePem() const;
  // The SHA-256 digest of the certificate's DER SubjectPublicKeyInfo: the
  // value a client pins the host's key by.
  std::array<std::uint8_t, 32> SpkiSha256() const;
  // That digest as a client's setting writes it: "sha256//" and its base64.
  std::string Pin() const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
  std::shared_ptr<X509> certificate_;
  std::vector<std::shared_ptr<X509>> chain_;
  KeyKind kind_ = KeyKind::kEcP256;
  bool loaded_ = false;
};

}  // namespace qorcat::hostsim
