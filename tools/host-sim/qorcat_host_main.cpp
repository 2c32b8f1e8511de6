// qorcat-host: the simulated approval host as a program, for demos and
// manual runs. Serves the standard conversation on each given loopback port
// (on 17003 it answers setup requests as well) and prints one line per
// conversation; with --scenario, plays what a scenario file says instead.
// Each conversation is printed as an annotated dump with the account
// masked.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host-sim/approval_conversation.h"
#include "host-sim/conversation_dump.h"
#include "host-sim/host_simulator.h"
#include "host-sim/rule_download_conversation.h"
#include "host-sim/scenario.h"
#include "host-sim/setup_conversation.h"

namespace {

using qorcat::hostsim::Bytes;
using qorcat::hostsim::Conversation;
using qorcat::hostsim::HostSimulator;

constexpr int kDefaultPort = 6002;
// The port on which setup requests are answered too.
constexpr int kSecureModulePort = 17003;
// How often the conversation count is looked at while waiting for signals.
constexpr long kCheckIntervalNs = 200L * 1000 * 1000;

struct Options {
  std::vector<int> ports;
  long conversations = 0;  // 0: until interrupted
  Bytes reply;             // empty: a reply built from the request
  std::string certificateOut;
  std::string signatureDirectory;
  std::string breakOffTerminal;
  qorcat::hostsim::SetupAnswer setupAnswer;
  std::string rulesDirectory;  // empty: no rule downloads
  bool rulesGzip = false;
  bool lenient = false;         // answer requests whatever their frame
  std::string scenarioFile;     // empty: no scenario
  std::string recordDirectory;  // empty: nothing recorded
  // Given on the command line: these win over a scenario's "tls".
  std::optional<int> tlsVersion;
  std::optional<std::string> tlsCiphers;
  std::optional<qorcat::hostsim::KeyKind> keyKind;
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: qorcat-host [--port N]... [--once | --conversations N]"
               " [--reply HEX] [--certificate-out FILE]"
               " [--signatures DIR] [--break-off TERMINAL]"
               " [--setup-fields F3,F4,F5,F6] [--rules DIR [--rules-gzip]]"
               " [--record DIR] [TLS OPTIONS]\n"
               "       qorcat-host --scenario FILE [--once | --conversations N]"
               " [--certificate-out FILE] [--signatures DIR] [TLS OPTIONS]\n"
               "  --port N             listen on 127.0.0.1:N (repeatable; "
               "default 6002; 0 picks a free port)\n"
               "  --once               exit after one conversation\n"
               "  --conversations N    exit after N conversations in all\n"
               "  --reply HEX          reply with these bytes instead of "
               "an approval built from the request\n"
               "  --certificate-out F  write the host's certificate (PEM) to "
               "F, for a client's CA file\n"
               "  --signatures DIR     write each received signature to DIR "
               "as a PNG image\n"
               "  --break-off ID       answer requests from terminal ID with "
               "DLE DLE, so that they are reversed\n"
               "  --setup-fields F3,F4,F5,F6  on 17003, answer setup requests "
               "with these data fields 3 to 6\n"
               "  --rules DIR          on 6002, serve requests with code RULE "
               "as rule downloads, one block per file of DIR\n"
               "  --rules-gzip         send each rule file as base64 of its "
               "gzip\n"
               "  --scenario FILE      play the scenario in FILE (see "
               "docs/scenario-format.md) on its own ports\n"
               "  --record DIR         write the bytes each conversation "
               "received to DIR/conversation-NNNN.bin\n"
               "  --lenient            answer approval requests whatever "
               "their frame (default: decline a wrong STX, length digits, "
               "ETX or CRC, naming the check)\n"
               "TLS options (they override a scenario's \"tls\"):\n"
               "  --tls-version V      accept exactly TLS V: 1.0, 1.1, 1.2 or "
               "1.3 (default: any)\n"
               "  --tls-ciphers LIST   offer only these suites (OpenSSL's "
               "notation; TLS 1.3 names with --tls-version 1.3)\n"
               "  --legacy-certificate an RSA-1024 key with a SHA-1 signed "
               "certificate, as a host of the TLS 1.0 era\n"
               "  --rsa-certificate    an RSA-2048 key (default: EC P-256), "
               "for RSA key exchange and ECDHE-RSA suites\n");
}

bool ParseNumber(const char* text, long lowest, long highest, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= lowest &&
         value <= highest;
}

bool ParseHex(std::string_view text, Bytes& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::string pair(text.substr(i, 2));
    char* end = nullptr;
    const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    bytes.push_back(static_cast<std::uint8_t>(byte));
  }
  return !bytes.empty();
}

// Four comma-separated texts, each possibly empty.
bool ParseSetupFields(std::string_view text,
                      qorcat::hostsim::SetupAnswer& answer) {
  std::string* fields[] = {&answer.field3, &answer.field4, &answer.field5,
                           &answer.field6};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const std::size_t comma = text.find(',');
    if ((comma == std::string_view::npos) != (i + 1 == std::size(fields))) {
      return false;
    }
    *fields[i] = std::string(text.substr(0, comma));
    text.remove_prefix(comma == std::string_view::npos ? text.size()
                                                       : comma + 1);
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option(argv[i]);
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long number = 0;
    if (option == "--once") {
      options.conversations = 1;
    } else if (option == "--port" && value != nullptr &&
               ParseNumber(value, 0, 65535, number)) {
      options.ports.push_back(static_cast<int>(number));
      ++i;
    } else if (option == "--conversations" && value != nullptr &&
               ParseNumber(value, 1, 1000000000L, number)) {
      options.conversations = number;
      ++i;
    } else if (option == "--reply" && value != nullptr &&
               ParseHex(value, options.reply)) {
      ++i;
    } else if (option == "--break-off" && value != nullptr) {
      options.breakOffTerminal = value;
      ++i;
    } else if (option == "--signatures" && value != nullptr) {
      options.signatureDirectory = value;
      ++i;
    } else if (option == "--setup-fields" && value != nullptr &&
               ParseSetupFields(value, options.setupAnswer)) {
      ++i;
    } else if (option == "--rules" && value != nullptr) {
      options.rulesDirectory = value;
      ++i;
    } else if (option == "--rules-gzip") {
      options.rulesGzip = true;
    } else if (option == "--lenient") {
      options.lenient = true;
    } else if (option == "--scenario" && value != nullptr) {
      options.scenarioFile = value;
      ++i;
    } else if (option == "--record" && value != nullptr) {
      options.recordDirectory = value;
      ++i;
    } else if (option == "--tls-version" && value != nullptr &&
               qorcat::hostsim::ParseTlsVersion(value)) {
      options.tlsVersion = qorcat::hostsim::ParseTlsVersion(value);
      ++i;
    } else if (option == "--tls-ciphers" && value != nullptr) {
      options.tlsCiphers = value;
      ++i;
    } else if (option == "--legacy-certificate") {
      options.keyKind = qorcat::hostsim::KeyKind::kLegacyRsa1024Sha1;
    } else if (option == "--rsa-certificate") {
      options.keyKind = qorcat::hostsim::KeyKind::kRsa2048;
    } else if (option == "--certificate-out" && value != nullptr) {
      options.certificateOut = value;
      ++i;
    } else {
      return false;
    }
  }
  // A scenario names its own ports and conversations.
  if (!options.scenarioFile.empty()) {
    return options.ports.empty() && options.reply.empty() &&
           options.breakOffTerminal.empty() && options.rulesDirectory.empty();
  }
  if (options.ports.empty()) options.ports.push_back(kDefaultPort);
  return true;
}

// The conversation's annotated dump, in one piece.
void PrintConversation(std::mutex& outputMutex, int port, long number,
                       const Conversation& conversation) {
  std::string text;
  for (const std::string& line :
       qorcat::hostsim::DumpConversation(number, port, conversation)) {
    text += line + "\n";
  }
  std::lock_guard lock(outputMutex);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The bytes the host received in conversation number, as one file of the
// record directory.
void RecordConversation(const std::string& directory, long number,
                        const Conversation& conversation) {
  char name[64];
  std::snprintf(name, sizeof name, "/conversation-%04ld.bin", number);
  std::ofstream out(directory + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(conversation.received.data()),
            static_cast<std::streamsize>(conversation.received.size()));
  if (!out) {
    std::fprintf(stderr, "qorcat-host: cannot record to %s%s\n",
                 directory.c_str(), name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    PrintUsage(stderr);
    return 2;
  }

  // SIGINT and SIGTERM are taken by sigtimedwait below rather than by a
  // handler; blocking them before any thread starts keeps every thread
  // from being interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::mutex outputMutex;
  std::mutex countMutex;
  long finished = 0;
  std::shared_ptr<qorcat::hostsim::RuleDownloadPlan> rules;
  if (!options.rulesDirectory.empty()) {
    std::string error;
    auto blocks = qorcat::hostsim::LoadRuleSet(options.rulesDirectory,
                                               options.rulesGzip, error);
    if (!blocks) {
      std::fprintf(stderr, "qorcat-host: %s\n", error.c_str());
      return 2;
    }
    rules = std::make_shared<qorcat::hostsim::RuleDownloadPlan>();
    rules->blocks = std::move(*blocks);
  }
  const auto print = [&outputMutex](int port, const std::string& note) {
    std::lock_guard lock(outputMutex);
    std::printf("port %d: %s\n", port, note.c_str());
    std::fflush(stdout);
  };
  std::vector<qorcat::hostsim::ScenarioPort> plans;
  qorcat::hostsim::ServerTls tls;
  auto keyKind = qorcat::hostsim::KeyKind::kEcP256;
  if (!options.scenarioFile.empty()) {
    const auto slash = options.scenarioFile.find_last_of('/');
    qorcat::hostsim::ScenarioSettings settings{
        slash == std::string::npos ? "."
                                   : options.scenarioFile.substr(0, slash + 1),
        options.signatureDirectory, print, options.lenient};
    std::string error;
    auto scenario =
        qorcat::hostsim::LoadScenario(options.scenarioFile, settings, error);
    if (!scenario) {
      std::fprintf(stderr, "qorcat-host: %s\n", error.c_str());
      return 2;
    }
    plans = std::move(scenario->ports);
    tls = scenario->tls;
    if (scenario->legacyCertificate) {
      keyKind = qorcat::hostsim::KeyKind::kLegacyRsa1024Sha1;
    }
  }
  if (options.tlsVersion) tls.version = *options.tlsVersion;
  if (options.tlsCiphers) tls.ciphers = *options.tlsCiphers;
  if (options.keyKind) keyKind = *options.keyKind;
  const bool legacy = keyKind == qorcat::hostsim::KeyKind::kLegacyRsa1024Sha1;
  if (std::string refused;
      !qorcat::hostsim::CheckServerTls(tls, legacy, refused)) {
    std::fprintf(stderr, "qorcat-host: %s\n", refused.c_str());
    return 2;
  }
  // One identity for every port, so one CA file trusts them all.
  const auto identity = qorcat::hostsim::ServerIdentity::Generate(keyKind);
  for (const int port : options.ports) {
    qorcat::hostsim::ApprovalHostOptions approvalHost{
        options.reply, options.breakOffTerminal, options.signatureDirectory,
        [print, port](const std::string& note) { print(port, note); },
        options.lenient};
    auto script =
        qorcat::hostsim::ApprovalConversation(std::move(approvalHost));
    if (port == kSecureModulePort) {
      script = qorcat::hostsim::WithSetupAnswers(std::move(script),
                                                 options.setupAnswer);
    }
    if (port == kDefaultPort && rules) {
      script = qorcat::hostsim::WithRuleDownloads(std::move(script), rules);
    }
    plans.push_back({port, {}, std::move(script)});
  }
  std::vector<std::unique_ptr<HostSimulator>> hosts;
  for (auto& plan : plans) {
    const int port = plan.port;
    auto host =
        std::make_unique<HostSimulator>(std::move(plan.fallback), identity);
    for (auto& script : plan.connections) host->Enqueue(std::move(script));
    host->SetTls(tls);
    HostSimulator* self = host.get();
    host->SetConversationObserver([&, self](const Conversation& conversation) {
      long number = 0;
      {
        std::lock_guard lock(countMutex);
        number = ++finished;
      }
      if (!options.recordDirectory.empty()) {
        RecordConversation(options.recordDirectory, number, conversation);
      }
      PrintConversation(outputMutex, self->port(), number, conversation);
    });
    if (!host->Start(port)) {
      std::fprintf(stderr, "qorcat-host: cannot listen on 127.0.0.1:%d: %s\n",
                   port, std::strerror(errno));
      return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", host->port());
    hosts.push_back(std::move(host));
  }
  std::fflush(stdout);
  if (!options.certificateOut.empty()) {
    std::ofstream out(options.certificateOut, std::ios::binary);
    out << identity.CertificatePem();
    if (!out) {
      std::fprintf(stderr, "qorcat-host: cannot write %s\n",
                   options.certificateOut.c_str());
      return 1;
    }
  }
  // Everything listens and SIGINT/SIGTERM are taken as requests to stop:
  // a supervisor may stop the host from here on.
  std::printf("ready\n");
  std::fflush(stdout);

  const timespec interval{0, kCheckIntervalNs};
  for (;;) {
    if (sigtimedwait(&stopSignals, nullptr, &interval) > 0) break;
    if (options.conversations > 0) {
      std::lock_guard lock(countMutex);
      if (finished >= options.conversations) break;
    }
  }
  for (auto& host : hosts) host->Stop();
  return 0;
}
