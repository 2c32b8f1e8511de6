// qorcat-host: the simulated approval host as a program, for demos and
// manual runs. Serves the standard conversation on each given loopback port
// (on 17003 it answers setup requests as well) and prints one line per
// conversation; with --scenario, plays what a scenario file says instead.
// Each conversation is printed as an annotated dump with the account
// masked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/message_file.h"
#include "config/library_config.h"
#include "framing/message_layout.h"
#include "host-sim/approval_conversation.h"
#include "host-sim/console_log.h"
#include "host-sim/conversation_dump.h"
#include "host-sim/host_behaviour.h"
#include "host-sim/host_simulator.h"
#include "host-sim/rule_download_conversation.h"
#include "host-sim/scenario.h"
#include "host-sim/setup_conversation.h"
#include "host-sim/web_console.h"

namespace {

using qorcat::hostsim::Bytes;
using qorcat::hostsim::Conversation;
using qorcat::hostsim::HostSimulator;

// The library's ports: approvals (and rule downloads) by default, and the
// one on which setup requests are answered too.
constexpr int kDefaultPort = qorcat::config::kApprovalPort;
constexpr int kSecureModulePort = qorcat::config::kSecureModulePort;
// How often the conversation count is looked at while waiting for signals.
constexpr long kCheckIntervalNs = 200L * 1000 * 1000;

// Conversations served side by side on each port unless
// --max-conversations says otherwise.
constexpr long kDefaultMaxConversations = 64;

// Filled by the option table's callbacks while ParseOptions reads the command line, and only read
// by main after that; an empty string or an absent optional means the option was not given.
struct Options {
  // Each --port appends one entry in order. With --scenario it stays empty; otherwise ParseOptions
  // adds the default port when none was given.
  std::vector<int> ports;
  // --listen: the IPv4 or IPv6 address every port listens on.
  std::string listenAddress = "127.0.0.1";
  long conversations = 0;  // 0: until interrupted
  Bytes reply;             // empty: a reply built from the request
  // --certificate-out: empty means no certificate file is written.
  std::string certificateOut;
  bool printPin = false;
  // Handed both to every command-line port's approval host and to a scenario's settings.
  std::string signatureDirectory;
  // --break-off and --owe-reversals: printable terminal ids of at most kTerminalIdSize characters;
  // empty means no terminal is treated so.
  std::string breakOffTerminal;
  std::string oweReversalsTerminal;
  // Fields 3 to 6 from --setup-fields; used only on the secure module port.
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
  // Its mode comes from --split and its pauseMs from --split-pause, each set on its own.
  qorcat::hostsim::WriteSplit split;
  // 1 to 1024; each host gets it as its concurrency.
  long maxConversations = kDefaultMaxConversations;
  bool sessionReuse = true;
  // Both or neither: the chain (PEM, the host's certificate first) and key
  // served instead of a generated identity.
  std::string certificateFile;
  std::string privateKeyFile;
  // Set by --version; ParseOptions prints the version and stops only after every other value has
  // been accepted.
  bool versionAsked = false;
  // --web: the console's address and port (port -1: no console).
  std::string webAddress;
  int webPort = -1;
};

// The only address the console listens on without a warning.
constexpr char kConsoleLoopback[] = "127.0.0.1";

// Four comma-separated texts, each possibly empty.
bool ParseSetupFields(std::string_view text,
                      qorcat::hostsim::SetupAnswer& answer) {
  // Filled in this order, one text each; texts before a failure stay written.
  std::string* fields[] = {&answer.field3, &answer.field4, &answer.field5,
                           &answer.field6};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const std::size_t comma = text.find(',');
    // Only the last text may lack a comma after it. For "a,b,c" the third text finds none too
    // early and fails; for "a,b,c,d,e" the fourth finds one and fails; "a,,c,d" passes with field4
    // empty.
    if ((comma == std::string_view::npos) != (i + 1 == std::size(fields))) {
      return false;
    }
    *fields[i] = std::string(text.substr(0, comma));
    // Skips the text and its comma, or takes all that is left when no comma follows.
    text.remove_prefix(comma == std::string_view::npos ? text.size()
                                                       : comma + 1);
  }
  return true;
}

// Passed to the CommandLine in ParseOptions, with kDetails after the option table.
constexpr char kSummary[] =
    "The simulated approval host on 127.0.0.1 (or --listen ADDRESS): serves\n"
    "the standard conversation on each port (on 17003 it answers setup\n"
    "requests too) and prints each conversation as an annotated dump with\n"
    "the account masked; with --scenario it plays what the scenario file\n"
    "says instead.";

constexpr char kDetails[] =
    "--scenario names its own ports and replies: it cannot be combined with\n"
    "--port, --reply, --break-off or --rules. The TLS options override a\n"
    "scenario's \"tls\".\n\n"
    "--web serves a page that shows each conversation live (annotated, the\n"
    "account masked, the signature drawn) and sets what the host does with\n"
    "the next approval requests.\n\n"
    "exit status: 0 stopped (SIGINT, SIGTERM, or after --once or\n"
    "--conversations), 1 a port or file could not be used, 2 the command\n"
    "line broke a rule or a scenario or rule set cannot be used.\n";

// Whether text is an IPv4 or IPv6 address ("[::1]" too).
bool IsAddress(std::string_view text) {
  // Brackets are removed only when both ends have one, so "[::1]" is checked as "::1", while
  // "[::1" keeps its bracket and fails.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string bare(text);
  // An in6_addr is large enough for the result of either address family.
  in6_addr parsed{};
  return inet_pton(AF_INET, bare.c_str(), &parsed) == 1 ||
         inet_pton(AF_INET6, bare.c_str(), &parsed) == 1;
}

// "127.0.0.2:6002", "[::1]:6002".
std::string Endpoint(const std::string& address, int port) {
  std::string text;
  const bool bracket =
      address.find(':') != std::string::npos && address.front() != '[';
  if (bracket) text.push_back('[');
  text.append(address);
  if (bracket) text.push_back(']');
  text.push_back(':');
  text.append(std::to_string(port));
  return text;
}

// Takes a value into target as it is.
qorcat::tools::TakeValue Into(std::string& target) {
  // Every callback returns the rule a value broke; an empty string means the value was accepted.
  return [&target](std::string_view value) {
    target = value;
    return std::string();
  };
}

// Takes the name of a file that can be read (and is not too large).
qorcat::tools::TakeValue ReadableInto(std::string& target) {
  // The file is read only to prove that it can be read within kLargestMessageFile; its bytes are
  // dropped, and target is set only when the read succeeds.
  return [&target](std::string_view value) {
    std::vector<std::uint8_t> ignored;
    std::string rule = qorcat::tools::ReadWholeFile(
        value, qorcat::tools::kLargestMessageFile, ignored);
    if (rule.empty()) target = value;
    return rule;
  };
}

// For options without a value: the value is ignored, and a copy of set is kept in the callback.
qorcat::tools::TakeValue Flag(const std::function<void()>& set) {
  return [set](std::string_view) {
    set();
    return std::string();
  };
}

// Every option: its name, value, help text and what it takes.
std::vector<qorcat::tools::Option> OptionTable(Options& o) {
  using qorcat::tools::TakeValue;
  // The callbacks hold o by reference, so the table must not outlive the Options it fills. Each
  // accepted port is appended, so the option repeats; 0 is kept so that the host picks a free
  // port.
  const TakeValue port = [&o](std::string_view value) {
    long number = 0;
    std::string rule = qorcat::tools::NumberInRange(value, 0, 65535, number);
    if (rule.empty()) o.ports.push_back(static_cast<int>(number));
    return rule;
  };
  // One address for every port, whatever their number.
  const TakeValue listen = [&o](std::string_view value) {
    if (!IsAddress(value)) {
      return std::string("must be an IPv4 or IPv6 address");
    }
    o.listenAddress = value;
    return std::string();
  };
  // Writes straight into o.conversations; --once writes 1 to the same field.
  const TakeValue conversations = [&o](std::string_view value) {
    return qorcat::tools::NumberInRange(value, 1, 1000000000L, o.conversations);
  };
  // Replaces any earlier --reply; the bytes are sent as they are, instead of a reply built from
  // the request.
  const TakeValue reply = [&o](std::string_view value) {
    auto bytes = qorcat::tools::FromHexText(value);
    if (!bytes) return std::string("must be hex digits, two a byte");
    o.reply = std::move(*bytes);
    return std::string();
  };
  const TakeValue breakOff = [&o](std::string_view value) {
    std::string rule =
        qorcat::tools::PrintableText(value, qorcat::framing::kTerminalIdSize);
    if (rule.empty()) o.breakOffTerminal = value;
    return rule;
  };
  const TakeValue oweReversals = [&o](std::string_view value) {
    std::string rule =
        qorcat::tools::PrintableText(value, qorcat::framing::kTerminalIdSize);
    if (rule.empty()) o.oweReversalsTerminal = value;
    return rule;
  };
  const TakeValue setupFields = [&o](std::string_view value) {
    return ParseSetupFields(value, o.setupAnswer)
               ? std::string()
               : std::string("must be four texts separated by three commas");
  };
  // Only the file's readability is checked here; main loads and checks the scenario.
  const TakeValue scenario = [&o](std::string_view value) {
    std::vector<std::uint8_t> ignored;
    std::string rule = qorcat::tools::ReadWholeFile(
        value, qorcat::tools::kLargestMessageFile, ignored);
    if (rule.empty()) o.scenarioFile = value;
    return rule;
  };
  // The parsed result is stored even when it is empty, so a refused value also clears an earlier
  // accepted one.
  const TakeValue tlsVersion = [&o](std::string_view value) {
    o.tlsVersion = qorcat::hostsim::ParseTlsVersion(value);
    return o.tlsVersion ? std::string()
                        : std::string("must be 1.0, 1.1, 1.2 or 1.3");
  };
  const TakeValue tlsCiphers = [&o](std::string_view value) {
    o.tlsCiphers = std::string(value);
    return std::string();
  };
  const TakeValue splitPause = [&o](std::string_view value) {
    long pause = 0;
    std::string rule = qorcat::tools::NumberInRange(value, 0, 60000, pause);
    if (rule.empty()) o.split.pauseMs = static_cast<int>(pause);
    return rule;
  };
  // A refused name leaves the earlier mode in place.
  const TakeValue split = [&o](std::string_view value) {
    const auto mode = qorcat::hostsim::ParseSplitMode(value);
    if (mode) o.split.mode = *mode;
    return mode ? std::string()
                : std::string(
                      "must be whole, first-byte, bytes, random or halves");
  };
  // ParseConsoleAddress fills both the address and the port; the port stays -1 until a value is
  // accepted, and -1 means no console.
  const TakeValue web = [&o](std::string_view value) {
    return qorcat::hostsim::ParseConsoleAddress(std::string(value),
                                                o.webAddress, o.webPort)
               ? std::string()
               : std::string(
                     "must be PORT or ADDRESS:PORT (IPv4, port 0 to 65535)");
  };
  return {
      {"--port", "N",
       "listen on port N of 127.0.0.1 (or --listen), 0 to 65535 (repeatable; "
       "default 6002; 0 picks a free port)",
       port},
      {"--listen", "ADDRESS",
       "listen on ADDRESS, an IPv4 or IPv6 address such as 127.0.0.2 or ::1, "
       "instead of 127.0.0.1 (every port)",
       listen},
      {"--once", "", "exit after one conversation",
       Flag([&o] { o.conversations = 1; })},
      {"--conversations", "N", "exit after N conversations in all",
       conversations},
      {"--reply", "HEX",
       "reply with these bytes instead of an approval built from the request",
       reply},
      {"--certificate-out", "FILE",
       "write the host's certificate (PEM) to FILE, for a client's CA file",
       Into(o.certificateOut)},
      {"--print-pin", "",
       "print the pin of the host's key (sha256//BASE64) as the first line, "
       "before serving",
       Flag([&o] { o.printPin = true; })},
      {"--signatures", "DIR",
       "write each received signature to DIR as a PNG image",
       Into(o.signatureDirectory)},
      {"--break-off", "ID",
       "answer requests from terminal ID (1 to 8 characters) with DLE DLE, so "
       "that they are reversed",
       breakOff},
      {"--owe-reversals", "ID",
       "the same, and the first try of each of their reversals too, so that "
       "a reversal is owed",
       oweReversals},
      {"--setup-fields", "F3,F4,F5,F6",
       "on 17003, answer setup requests with these data fields 3 to 6",
       setupFields},
      {"--rules", "DIR",
       "on 6002, serve requests with code RULE as rule downloads, one block "
       "per file of DIR",
       Into(o.rulesDirectory)},
      {"--rules-gzip", "", "send each rule file as base64 of its gzip",
       Flag([&o] { o.rulesGzip = true; })},
      {"--lenient", "",
       "answer approval requests whatever their frame (default: decline a "
       "wrong STX, length digits, ETX or CRC, naming the check)",
       Flag([&o] { o.lenient = true; })},
      {"--scenario", "FILE",
       "play the scenario in FILE (see docs/scenario-format.md) on its own "
       "ports",
       scenario},
      {"--record", "DIR",
       "write the bytes each conversation received to "
       "DIR/conversation-NNNN.bin",
       Into(o.recordDirectory)},
      {"--tls-version", "V",
       "accept exactly TLS V: 1.0, 1.1, 1.2 or 1.3 (default: any)", tlsVersion},
      {"--tls-ciphers", "LIST",
       "offer only these suites (OpenSSL's notation; TLS 1.3 names with "
       "--tls-version 1.3)",
       tlsCiphers},
      {"--legacy-certificate", "",
       "an RSA-1024 key with a SHA-1 signed certificate, as a host of the "
       "TLS 1.0 era",
       Flag(
           [&o] { o.keyKind = qorcat::hostsim::KeyKind::kLegacyRsa1024Sha1; })},
      {"--rsa-certificate", "",
       "an RSA-2048 key (default: EC P-256), for RSA key exchange and "
       "ECDHE-RSA suites",
       Flag([&o] { o.keyKind = qorcat::hostsim::KeyKind::kRsa2048; })},
      {"--max-conversations", "N",
       "serve at most N conversations side by side on each port, 1 to 1024 "
       "(default 64); further connections wait in the listener's queue",
       [&o](std::string_view value) {
         // Written straight into maxConversations, which keeps its default of 64 when the option
         // is absent.
         return qorcat::tools::NumberInRange(value, 1, 1024,
                                             o.maxConversations);
       }},
      {"--no-session-reuse", "",
       "never resume a TLS session: every handshake is full (default: "
       "sessions are resumed, as a real host does)",
       Flag([&o] { o.sessionReuse = false; })},
      {"--split", "HOW",
       "cut every message the host sends into records: first-byte (the "
       "first byte alone, then the rest), bytes (one record a byte), random "
       "(records of 1 to 7 bytes), halves, or whole (default)",
       split},
      {"--split-pause", "MS",
       "wait MS milliseconds, 0 to 60000, between the records of one message "
       "(default 0)",
       splitPause},
      {"--certificate", "FILE",
       "serve the certificates of FILE (PEM: the host's own, then the "
       "intermediates it sends) instead of a generated one; with "
       "--private-key",
       ReadableInto(o.certificateFile)},
      {"--private-key", "FILE",
       "the key (PEM) of the --certificate FILE's first certificate",
       ReadableInto(o.privateKeyFile)},
      {"--web", "[ADDRESS:]PORT",
       "serve the console in a browser on ADDRESS:PORT (default address "
       "127.0.0.1; another address lets anyone who reaches it drive the "
       "host)",
       web},
      {"--version", "", "print the version and exit",
       Flag([&o] { o.versionAsked = true; })},
  };
}

// Reads the command line into options. Returns the exit status when the
// program should stop here (help, version or a refused value).
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  const auto table = OptionTable(options);
  const qorcat::tools::CommandLine line{
      "qorcat-host", kSummary, table, {}, kDetails};
  // argv[0], the program name, is left out of what is parsed.
  const std::span<char* const> args(argv + 1,
                                    static_cast<std::size_t>(argc - 1));
  // Only a stop, such as help or a refused value, becomes an exit status here; otherwise parsing
  // goes on to the rules that tie options together.
  if (const auto status = qorcat::tools::StopStatus(
          qorcat::tools::ParseCommandLine(line, args))) {
    return status;
  }
  if (options.versionAsked) {
    std::printf("qorcat-host %s\n", qorcat::config::kLibraryVersion);
    return 0;
  }
  // A certificate without its key, or a key without a certificate, is refused with the status
  // RefuseUsage gives, naming the option that came alone.
  if (options.certificateFile.empty() != options.privateKeyFile.empty()) {
    return options.privateKeyFile.empty()
               ? qorcat::tools::RefuseUsage(line.program, "--certificate",
                                            "needs --private-key")
               : qorcat::tools::RefuseUsage(line.program, "--private-key",
                                            "needs --certificate");
  }
  // A scenario names its own ports and conversations.
  if (!options.scenarioFile.empty()) {
    // The other options, such as --once, --conversations, the TLS ones and --lenient, can still be
    // given with a scenario.
    if (!options.ports.empty() || !options.reply.empty() ||
        !options.breakOffTerminal.empty() ||
        !options.oweReversalsTerminal.empty() ||
        !options.rulesDirectory.empty()) {
      return qorcat::tools::RefuseUsage(
          line.program, "--scenario",
          "cannot be combined with --port, --reply, --break-off, "
          "--owe-reversals or --rules");
    }
    // Returns before the default port is added, so the ports list stays empty and every port comes
    // from the scenario.
    return std::nullopt;
  }
  if (options.ports.empty()) options.ports.push_back(kDefaultPort);
  return std::nullopt;
}

// The conversation's annotated dump, in one piece.
void PrintConversation(std::mutex& outputMutex, int port, long number,
                       const Conversation& conversation) {
  // The notes come first, then the dump lines; the text is built before the lock is taken, so the
  // lock is held only while writing.
  std::string text;
  for (const std::string& note : conversation.notes) text += note + "\n";
  for (const std::string& line :
       qorcat::hostsim::DumpConversation(number, port, conversation)) {
    text += line + "\n";
  }
  // Shared with the note printer in main, so output from conversations finishing at the same time
  // on different threads never interleaves.
  std::lock_guard lock(outputMutex);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The bytes the host received in conversation number, as one file of the
// record directory.
void RecordConversation(const std::string& directory, long number,
                        const Conversation& conversation) {
  char name[64];
  // Conversation 7 gives "/conversation-0007.bin"; numbers past 9999 get more digits. The
  // directory is used as given, with the slash added here.
  std::snprintf(name, sizeof name, "/conversation-%04ld.bin", number);
  std::ofstream out(directory + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(conversation.received.data()),
            static_cast<std::streamsize>(conversation.received.size()));
  // A failed write is only reported; the conversation's dump is still printed.
  if (!out) {
    std::fprintf(stderr, "qorcat-host: cannot record to %s%s\n",
                 qorcat::tools::Shown(directory).c_str(), name);
  }
}

// The identity the files given name, or a generated one of the kind
// asked for, naming the address listened on; nothing (after saying why)
// when the files cannot be used.
std::optional<qorcat::hostsim::ServerIdentity> LoadOrGenerateIdentity(
    const Options& options, qorcat::hostsim::KeyKind keyKind) {
  // With no --certificate a fresh identity is generated, naming the listen address without
  // brackets: "[::1]" becomes "::1".
  if (options.certificateFile.empty()) {
    std::string address = options.listenAddress;
    if (address.size() > 2 && address.front() == '[') {
      address = address.substr(1, address.size() - 2);
    }
    return qorcat::hostsim::ServerIdentity::Generate("qorcat-host", address,
                                                     keyKind);
  }
  // A bad chain or key arrives as an exception; it is reported here so that main can return 1.
  try {
    return qorcat::hostsim::ServerIdentity::Load(options.certificateFile,
                                                 options.privateKeyFile);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qorcat-host: %s\n", failure.what());
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Help, version and refused command lines end the program before any signal is blocked or any
  // port is opened.
  if (const auto status = ParseOptions(argc, argv, options)) return *status;

  // SIGINT and SIGTERM are taken by sigtimedwait below rather than by a
  // handler; blocking them before any thread starts keeps every thread
  // from being interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Held for each write to stdout by the note printer and by PrintConversation.
  std::mutex outputMutex;
  // Guards finished, which observers on the hosts' threads raise and the wait loop below reads.
  std::mutex countMutex;
  // Conversations finished on all ports together; each new value is also that conversation's
  // number.
  long finished = 0;
  // The console's record and switch exist only with --web: without it the
  // host behaves as its options say and keeps nothing.
  const bool console = options.webPort >= 0;
  // Constructed in every run, but conversations are added to it only when console is true.
  qorcat::hostsim::ConsoleLog consoleLog;
  // Handed to each approval host and to a scenario; a null pointer there means nothing can change
  // the behaviour while the host runs.
  const auto behaviour =
      console ? std::make_shared<qorcat::hostsim::BehaviourSwitch>() : nullptr;
  // Filled while the plans are built below, then moved into the WebConsole.
  qorcat::hostsim::ConsoleContext consoleContext;
  // One plan, shared with the default port's script; null when --rules was not given.
  std::shared_ptr<qorcat::hostsim::RuleDownloadPlan> rules;
  if (!options.rulesDirectory.empty()) {
    std::string error;
    auto blocks = qorcat::hostsim::LoadRuleSet(options.rulesDirectory,
                                               options.rulesGzip, error);
    // An unusable rule set exits with 2, as kDetails states.
    if (!blocks) {
      std::fprintf(stderr, "qorcat-host: %s\n", error.c_str());
      return 2;
    }
    rules = std::make_shared<qorcat::hostsim::RuleDownloadPlan>();
    rules->blocks = std::move(*blocks);
    for (const auto& block : rules->blocks) {
      consoleContext.ruleFiles.push_back(block.name);
    }
  }
  // Called from the hosts' threads for each note; the port is bound by the per-port lambda below.
  const auto print = [&outputMutex](int port, const std::string& note) {
    // A conversation's notes are printed with it, in one piece.
    std::string line = std::string("port ")
                           .append(std::to_string(port))
                           .append(": ")
                           .append(qorcat::tools::Shown(note));
    // NoteConversation takes the line to be printed with its conversation; only a line it refuses
    // is printed on its own here.
    if (qorcat::hostsim::NoteConversation(line)) return;
    std::lock_guard lock(outputMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  // A scenario's ports come first; the command line's ports are appended after them, and there are
  // none in scenario mode.
  std::vector<qorcat::hostsim::ScenarioPort> plans;
  // Default-constructed unless a scenario sets it; the command line's TLS options then override it
  // field by field.
  qorcat::hostsim::ServerTls tls;
  auto keyKind = qorcat::hostsim::KeyKind::kEcP256;
  if (!options.scenarioFile.empty()) {
    // The scenario's directory, with its trailing slash, is handed to LoadScenario: "demo/a.scn"
    // gives "demo/", and "a.scn" gives ".".
    const auto slash = options.scenarioFile.find_last_of('/');
    qorcat::hostsim::ScenarioSettings settings{
        slash == std::string::npos ? "."
                                   : options.scenarioFile.substr(0, slash + 1),
        options.signatureDirectory, print, options.lenient, behaviour};
    std::string error;
    auto scenario =
        qorcat::hostsim::LoadScenario(options.scenarioFile, settings, error);
    // An unusable scenario exits with 2; LoadScenario has filled error with the reason.
    if (!scenario) {
      std::fprintf(stderr, "qorcat-host: %s\n", error.c_str());
      return 2;
    }
    plans = std::move(scenario->ports);
    consoleContext.scenarioFile = options.scenarioFile;
    // The console is told each port and how many connection scripts are queued on it.
    for (const auto& plan : plans) {
      consoleContext.scenarioPorts.emplace_back(plan.port,
                                                plan.connections.size());
    }
    tls = scenario->tls;
    if (scenario->legacyCertificate) {
      keyKind = qorcat::hostsim::KeyKind::kLegacyRsa1024Sha1;
    }
  }
  // These are applied after the scenario's values, which is how the command line wins over the
  // scenario's "tls".
  if (options.tlsVersion) tls.version = *options.tlsVersion;
  if (options.tlsCiphers) tls.ciphers = *options.tlsCiphers;
  if (options.keyKind) keyKind = *options.keyKind;
  // A given chain is served whatever the strength of its keys.
  const bool legacy = keyKind == qorcat::hostsim::KeyKind::kLegacyRsa1024Sha1 ||
                      !options.certificateFile.empty();
  // Exit status 2 when the TLS settings cannot be served with this key, refused naming the reason.
  if (std::string refused;
      !qorcat::hostsim::CheckServerTls(tls, legacy, refused)) {
    std::fprintf(stderr, "qorcat-host: %s\n", refused.c_str());
    return 2;
  }
  // One identity for every port, so one CA file trusts them all.
  const auto identity = LoadOrGenerateIdentity(options, keyKind);
  // The reason has already been printed by LoadOrGenerateIdentity.
  if (!identity) return 1;
  // The key is made per run (unless given), so only this process can say
  // which pin it is.
  if (options.printPin) {
    std::printf("%s\n", identity->Pin().c_str());
    std::fflush(stdout);
  }
  for (const int port : options.ports) {
    // Each port gets its own copy of the approval options, with a note callback that tags every
    // note with that port.
    qorcat::hostsim::ApprovalHostOptions approvalHost{
        options.reply,
        options.breakOffTerminal,
        options.oweReversalsTerminal,
        options.signatureDirectory,
        [print, port](const std::string& note) { print(port, note); },
        options.lenient,
        behaviour};
    auto script =
        qorcat::hostsim::ApprovalConversation(std::move(approvalHost));
    // The port number as given is compared, so a port of 0 gets neither setup answers nor rule
    // downloads.
    if (port == kSecureModulePort) {
      consoleContext.answersSetup = true;
      consoleContext.setupAnswer = options.setupAnswer;
      script = qorcat::hostsim::WithSetupAnswers(std::move(script),
                                                 options.setupAnswer);
    }
    // Rule downloads are added only on the default port, and only when --rules loaded a rule set.
    if (port == kDefaultPort && rules) {
      script = qorcat::hostsim::WithRuleDownloads(std::move(script), rules);
    }
    // No connection scripts are queued for a command-line port: its script is the fallback for
    // every connection.
    plans.push_back({port, {}, std::move(script)});
  }
  std::vector<std::unique_ptr<HostSimulator>> hosts;
  for (auto& plan : plans) {
    const int port = plan.port;
    // The plan's fallback is moved into the host, so plans must not be used for it again.
    auto host =
        std::make_unique<HostSimulator>(std::move(plan.fallback), *identity);
    // A scenario's connection scripts are queued in the order the scenario lists them.
    for (auto& script : plan.connections) host->Enqueue(std::move(script));
    host->SetTls(tls);
    host->SetWriteSplit(options.split);
    host->SetSessionReuse(options.sessionReuse);
    host->SetConcurrency(static_cast<std::size_t>(options.maxConversations));
    // The observer asks the host for its bound port, which differs from plan.port when 0 was
    // given.
    HostSimulator* self = host.get();
    // Captures main's locals by reference; they are declared before hosts, so they outlive every
    // host.
    host->SetConversationObserver([&, self](const Conversation& conversation) {
      long number = 0;
      {
        // Only the numbering happens under the lock: each conversation gets a distinct number (1,
        // 2, 3 …) in the order they finish across all ports, and the recording and printing run
        // without holding the lock.
        std::lock_guard lock(countMutex);
        number = ++finished;
      }
      if (!options.recordDirectory.empty()) {
        RecordConversation(options.recordDirectory, number, conversation);
      }
      PrintConversation(outputMutex, self->port(), number, conversation);
      if (console) consoleLog.Add(self->port(), conversation);
    });
    // errno is read right after the failed Start, before anything else can change it.
    if (!host->Start(port, options.listenAddress)) {
      std::fprintf(stderr, "qorcat-host: cannot listen on %s: %s\n",
                   Endpoint(options.listenAddress, port).c_str(),
                   std::strerror(errno));
      // Returning here destroys the hosts already started, with no explicit Stop.
      return 1;
    }
    // host->port() gives the port actually bound, which is the one to use when 0 was asked for.
    std::printf("listening on %s\n",
                Endpoint(options.listenAddress, host->port()).c_str());
    hosts.push_back(std::move(host));
  }
  std::unique_ptr<qorcat::hostsim::WebConsole> web;
  if (console) {
    web = std::make_unique<qorcat::hostsim::WebConsole>(
        consoleLog, behaviour, std::move(consoleContext));
    // A console that cannot listen stops every host before exiting with 1.
    if (!web->Start(options.webAddress, options.webPort)) {
      std::fprintf(stderr, "qorcat-host: cannot serve the console on %s:%d\n",
                   options.webAddress.c_str(), options.webPort);
      for (auto& host : hosts) host->Stop();
      return 1;
    }
    if (options.webAddress != kConsoleLoopback) {
      std::fprintf(stderr,
                   "qorcat-host: warning: the console listens on %s, not on "
                   "%s alone: anyone who reaches it can drive the host\n",
                   options.webAddress.c_str(), kConsoleLoopback);
    }
    std::printf("console on http://%s:%d/\n", options.webAddress.c_str(),
                web->port());
  }
  // Flushed so that a reader on a pipe sees every listening line before the certificate file
  // appears.
  std::fflush(stdout);
  // Written only after every port listens, so a client that waits for this file finds the host
  // already listening.
  if (!options.certificateOut.empty()) {
    std::ofstream out(options.certificateOut, std::ios::binary);
    out << identity->CertificatePem();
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

  // 200 ms: the longest a finished --conversations count can go unnoticed.
  const timespec interval{0, kCheckIntervalNs};
  for (;;) {
    // sigtimedwait returns the signal's number when SIGINT or SIGTERM is pending, and -1 when the
    // interval passes with neither; only a timeout goes on to the count check.
    if (sigtimedwait(&stopSignals, nullptr, &interval) > 0) break;
    // 0 means no limit, and then only a signal ends the loop.
    if (options.conversations > 0) {
      std::lock_guard lock(countMutex);
      if (finished >= options.conversations) break;
    }
  }
  // The console first: its event streams end before the hosts stop.
  if (web) web->Stop();
  // Each host is stopped before its observer's captured locals are destroyed at the return.
  for (auto& host : hosts) host->Stop();
  return 0;
}
