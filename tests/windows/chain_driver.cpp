// qorcat_chain_driver MINIMUM CASES: for each line of the file CASES,
// "PORT<tab>CA_FILE<tab>LEAF<tab>SENT", one approval exchange with the host
// on 127.0.0.1:PORT, with CA_FILE as the CA file and MINIMUM (10 to 13) as
// the oldest TLS version, through the conversation code the library is
// built from. One process runs them all, so that Wine starts once. Prints,
// for case N (from 1), "N result: R", "N refused: REASON" when the host's
// chain was refused, and "N handshake-us: T", the time from the
// connection to the handshake's end, when it got that far.
//
// On Windows each case's certificate (the PEM file LEAF) is also judged on
// its own, as after any handshake (a renegotiation's too), with the
// certificates of SENT as those the host sent: "N check: VERDICT".
// Built for Linux and Windows from this one source.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

struct Case {
  int port = 0;
  std::string caFile;
  std::string leafFile;
  std::string sentFile;
};

bool ParseCase(const std::string& line, Case& parsed) {
  std::istringstream fields(line);
  std::string port;
  return std::getline(fields, port, '\t') &&
         std::getline(fields, parsed.caFile, '\t') &&
         std::getline(fields, parsed.leafFile, '\t') &&
         std::getline(fields, parsed.sentFile) &&
         (parsed.port = std::atoi(port.c_str())) > 0;
}

void Exchange(int number, const Case& c,
              qorcat::transport::ExchangeSettings settings) {
  settings.caFile = c.caFile;
  const auto request = qorcat::wine::ApprovalRequest("CHAIN001");
  std::array<std::uint8_t, qorcat::transport::kResponseSize> response{};
  ExchangeSteps steps;
  const int result = qorcat::transport::HostExchange(
      "127.0.0.1", c.port, request, {}, response, settings, {}, &steps);
  std::printf("%d result: %d\n", number, result);
  if (steps.chainRefusal[0] != '\0') {
    std::printf("%d refused: %s\n", number, steps.chainRefusal.data());
  }
  if (const long long took = HandshakeMicroseconds(steps); took >= 0) {
    std::printf("%d handshake-us: %lld\n", number, took);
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
  if (argc != 3) {
    std::fputs("usage: qorcat_chain_driver MINIMUM CASES\n", stderr);
    return 64;
  }
  auto settings = qorcat::transport::DefaultExchangeSettings();
  settings.tlsMinimum =
      static_cast<qorcat::transport::TlsVersion>(std::atoi(argv[1]));
  std::ifstream cases(argv[2]);
  std::string line;
  int number = 0;
  while (std::getline(cases, line)) {
    Case c;
    if (!ParseCase(line, c)) {
      std::fprintf(stderr, "not a case: %s\n", line.c_str());
      return 64;
    }
    Exchange(++number, c, settings);
#ifdef _WIN32
    std::printf(
        "%d check: %s\n", number,
        CheckAlone(c.leafFile, c.sentFile, c.caFile, settings.tlsMinimum));
#endif
    std::fflush(stdout);
  }
  return number > 0 ? 0 : 64;
}
