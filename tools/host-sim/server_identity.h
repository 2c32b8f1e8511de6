// The simulated host's TLS identity: a private key and a self-signed
// certificate, made fresh at start so that no key is ever checked in.
// Copies share the same key and certificate.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace qorcat::hostsim {

class ServerIdentity {
 public:
  // An EC P-256 key and a certificate for it, self-signed, valid from a
  // minute ago for a day, with the given common name and the given IPv4
  // address as its subject alternative name. Throws std::runtime_error
  // when OpenSSL cannot make them.
  static ServerIdentity Generate(const std::string& commonName = "qorcat-host",
                                 const std::string& ipAddress = "127.0.0.1");

  EVP_PKEY* key() const { return key_.get(); }
  X509* certificate() const { return certificate_.get(); }
  // The certificate in PEM form, e.g. for a client's CA file.
  std::string CertificatePem() const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
  std::shared_ptr<X509> certificate_;
};

}  // namespace qorcat::hostsim
