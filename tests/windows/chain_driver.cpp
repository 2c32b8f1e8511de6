// qorcat_chain_driver CA_FILE MINIMUM PORT [REPEAT] [--check LEAF SENT]: one
// approval exchange (REPEAT of them, default 1) with the host on
// 127.0.0.1:PORT, with CA_FILE as the CA file and MINIMUM (10 to 13) as the
// oldest TLS version, through the conversation code the library is built
// from. Prints "result: N" for each and "handshake-us: N", the time from
// the connection to the handshake's end, for each that got that far.
//
// On Windows, --check judges the certificate of the PEM file LEAF on its
// own, as after any handshake (a renegotiation's too), with the
// certificates of SENT as those the host sent, and prints "check: VERDICT".
// Built for Linux and Windows from this one source.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_requests.h"
#include "transport/host_exchange.h"

#ifdef _WIN32
#include "transport/schannel/ca_file.h"
#include "transport/schannel/chain_engine.h"
#include "transport/schannel/host_chain.h"
#endif

namespace {

using qorcat::transport::ExchangeStep;
using qorcat::transport::ExchangeSteps;

long long HandshakeMicroseconds(const ExchangeSteps& steps) {
  const auto& connected =
      steps.reached[static_cast<std::size_t>(ExchangeStep::kConnected)];
  const auto& done =
      steps.reached[static_cast<std::size_t>(ExchangeStep::kHandshakeDone)];
  if (!connected || !done) return -1;
  return std::chrono::duration_cast<std::chrono::microseconds>(*done -
                                                               *connected)
      .count();
}

void Exchange(const qorcat::transport::ExchangeSettings& settings, int port) {
  const auto request = qorcat::wine::ApprovalRequest("CHAIN001");
  std::array<std::uint8_t, qorcat::transport::kResponseSize> response{};
  ExchangeSteps steps;
  const int result = qorcat::transport::HostExchange(
      "127.0.0.1", port, request, {}, response, settings, {}, &steps);
  std::printf("result: %d\n", result);
  if (steps.chainRefusal[0] != '\0') {
    std::printf("refused: %s\n", steps.chainRefusal.data());
  }
  if (const long long took = HandshakeMicroseconds(steps); took >= 0) {
    std::printf("handshake-us: %lld\n", took);
  }
}

#ifdef _WIN32
// The leaf's context in the store of the certificates the host sent, as
// Schannel hands over the host's certificate.
const char* CheckAlone(const std::string& leafFile, const std::string& sentFile,
                       const std::string& caFile,
                       qorcat::transport::TlsVersion minimum) {
  using namespace qorcat::transport;
  const auto engine = ChainEngineFor(caFile);
  const CertificateStore leafStore = LoadCaCertificates(leafFile);
  const CertificateStore sent = LoadCaCertificates(sentFile);
  if (!engine || !leafStore || !sent) return "unreadable files";
  const Certificate leaf(CertEnumCertificatesInStore(leafStore.get(), nullptr));
  PCCERT_CONTEXT inSent = nullptr;
  if (!leaf ||
      !CertAddCertificateContextToStore(sent.get(), leaf.get(),
                                        CERT_STORE_ADD_USE_EXISTING, &inSent)) {
    return "no leaf";
  }
  const Certificate host(inSent);
  return ChainVerdictText(
      JudgeHostCertificate(host.get(), "127.0.0.1", *engine, minimum));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      "usage: qorcat_chain_driver CA_FILE MINIMUM PORT [REPEAT] "
      "[--check LEAF SENT]\n";
  if (argc < 4) {
    std::fputs(usage.c_str(), stderr);
    return 64;
  }
  auto settings = qorcat::transport::DefaultExchangeSettings();
  settings.caFile = argv[1];
  settings.tlsMinimum =
      static_cast<qorcat::transport::TlsVersion>(std::atoi(argv[2]));
  const int port = std::atoi(argv[3]);
  int argument = 4;
  int repeat = 1;
  if (argument < argc && std::string(argv[argument]) != "--check") {
    repeat = std::atoi(argv[argument++]);
  }
  for (int i = 0; i < repeat; ++i) Exchange(settings, port);
  if (argument + 3 == argc && std::string(argv[argument]) == "--check") {
#ifdef _WIN32
    std::printf("check: %s\n",
                CheckAlone(argv[argument + 1], argv[argument + 2],
                           settings.caFile, settings.tlsMinimum));
#endif
  } else if (argument != argc) {
    std::fputs(usage.c_str(), stderr);
    return 64;
  }
  return 0;
}
