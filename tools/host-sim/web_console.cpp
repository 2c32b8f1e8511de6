/*
 * Serves the host simulator's browser console with cpp-httplib on a thread of its own: static
 * assets, a Server-Sent Events stream of the whole state, per-conversation JSON, signature and hex
 * downloads, and one POST control that switches host behaviour. Conversations come from the shared
 * ConsoleLog and the behaviour goes through the optional BehaviourSwitch. Start sets the server's
 * limits, installs the routes, binds and launches the listener; Stop sets stopping_ before
 * stopping the server and joining. Every request first passes a Host header check, and the control
 * also needs the instance's random token, which the served assets carry.
 */
#include "host-sim/web_console.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "host-sim/web_assets.h"

namespace qorcat::hostsim {
namespace {

using Json = nlohmann::json;

// 24 random bytes, which NewToken writes as 48 lowercase hex characters.
constexpr std::size_t kTokenBytes = 24;
constexpr std::string_view kTokenHeader = "X-Console-Token";
// Marker in an asset's bytes that ServeAsset replaces with the token.
constexpr std::string_view kTokenPlaceholder = "@CONSOLE_TOKEN@";
// Longest wait of an event stream between two writes: it then sends a
// comment, which also finds out a browser that went away.
constexpr auto kEventWait = std::chrono::seconds(2);
// Least time between two updates of one event stream, so that a host
// under load does not send the whole list for every conversation.
constexpr auto kEventSpacing = std::chrono::milliseconds(100);
// Connections served side by side: each open page holds one for its
// event stream.
constexpr std::size_t kConsoleThreads = 16;
// Bounds for the console's own connections, so that Stop never waits long
// for one.
constexpr int kKeepAliveSeconds = 1;
// Read and write timeouts in seconds for each console connection.
constexpr int kIoTimeoutSeconds = 5;
// Largest request body the server takes; the behaviour control's JSON is far smaller.
constexpr std::size_t kLargestRequestBody = 4096;
constexpr int kLargestPort = 65535;
// Start polls is_running every kStartRecheck, for at most kStartWait in all.
constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kStartRecheck = std::chrono::milliseconds(1);

// Returns an empty string when RAND_bytes fails, and Start then refuses to run. Each byte becomes
// two hex digits, high nibble first: 0xA7 gives "a7".
std::string NewToken() {
  std::array<unsigned char, kTokenBytes> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    return {};
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : random) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0x0F];
  }
  return token;
}

// An empty token never matches, so a failed NewToken cannot let an empty header through. Sizes are
// compared first, and CRYPTO_memcmp takes the same time however many leading characters agree.
bool TokenMatches(const std::string& given, const std::string& token) {
  return !token.empty() && given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// Formats a time point in the local time zone to the second, then appends the milliseconds: 1234
// ms past a whole second's epoch count gives ".234" after the seconds.
std::string LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  std::array<char, 32> text{};
  const std::size_t length =
      std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &parts);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          when.time_since_epoch())
                          .count() %
                      1000;
  std::array<char, 8> fraction{};
  std::snprintf(fraction.data(), fraction.size(), ".%03d",
                static_cast<int>(millis));
  // Only the length strftime reports is used, so the text is cut where formatting stopped.
  return std::string(text.data(), length) + fraction.data();
}

// One {step, ms} object per StepTime, in the order the entry holds them.
Json StepTimesJson(const std::vector<StepTime>& times) {
  Json list = Json::array();
  for (const StepTime& time : times) {
    list.push_back({{"step", time.step}, {"ms", time.took.count()}});
  }
  return list;
}

// totalMs is the sum of all step times; the reversal summary is filled only for approvals and is
// an empty string for every other kind.
Json SummaryJson(const ConsoleEntry& entry) {
  long totalMs = 0;
  for (const StepTime& time : entry.stepTimes) {
    totalMs += static_cast<long>(time.took.count());
  }
  return {{"number", entry.number},
          {"time", LocalTime(entry.started)},
          {"port", entry.port},
          {"kind", entry.kind},
          {"terminal", entry.terminal},
          {"code", entry.code},
          {"serial", entry.serial},
          {"outcome", entry.outcome},
          {"reversal", entry.kind == "approval" ? ReversalSummary(entry) : ""},
          {"totalMs", totalMs},
          {"steps", StepTimesJson(entry.stepTimes)}};
}

// Extends the summary with the reversal tries, notes, raw lines and signature facts. For a
// reversal entry it scans the whole log for a conversation whose tries list this entry's number;
// when several do, the last one visited wins.
Json DetailJson(const ConsoleEntry& entry, const ConsoleLog& log) {
  Json detail = SummaryJson(entry);
  Json reversals = Json::array();
  for (const ReversalTry& reversal : entry.reversals) {
    reversals.push_back(
        {{"number", reversal.number}, {"delivered", reversal.delivered}});
  }
  detail["reversals"] = reversals;
  detail["reversedSerial"] = entry.reversedSerial;
  if (entry.kind == "reversal") {
    log.Visit([&](const ConsoleEntry& other) {
      for (const ReversalTry& reversal : other.reversals) {
        if (reversal.number == entry.number) detail["reverses"] = other.number;
      }
    });
  }
  detail["notes"] = entry.notes;
  detail["received"] = entry.receivedLines;
  detail["sent"] = entry.sentLines;
  // A signature type of 0 means none; "image" tells the page whether the signature.png route will
  // answer.
  if (entry.signatureType != 0) {
    detail["signature"] = {{"type", std::string(1, entry.signatureType)},
                           {"length", entry.signatureLength},
                           {"image", !entry.signaturePng.empty()}};
  }
  return detail;
}

// A conversation number from a route's first capture; 0 when none.
long NumberIn(const httplib::Request& request) {
  // The route's regex allows only digits, but a number too large for long makes from_chars fail,
  // and 0 is returned then.
  if (request.matches.size() < 2) return 0;
  const std::string text = request.matches[1].str();
  long number = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

// Sets the status and a JSON body {"error": why}; handlers return its result to end early.
void Refuse(httplib::Response& response, int status, std::string_view why) {
  response.status = status;
  response.set_content(Json{{"error", why}}.dump(), "application/json");
}

// The behaviour a control's body asks for, or the reason it is refused.
std::optional<HostBehaviour> BehaviourFrom(const std::string& body,
                                           std::string& refused) {
  // Parsing without exceptions: bad JSON yields a discarded value, which is not an object and so
  // is refused below.
  const Json request = Json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("action") ||
      !request["action"].is_string()) {
    refused = "the body must be a JSON object with an \"action\"";
    return std::nullopt;
  }
  const auto action = ParseAction(request["action"].get<std::string>());
  if (!action) {
    refused = "unknown action";
    return std::nullopt;
  }
  HostBehaviour behaviour;
  behaviour.action = *action;
  // Optional fields of the wrong type are ignored and keep HostBehaviour's defaults.
  if (request.contains("replyCode") && request["replyCode"].is_string()) {
    behaviour.replyCode = request["replyCode"].get<std::string>();
  }
  if (request.contains("delaySeconds") &&
      request["delaySeconds"].is_number_integer()) {
    const auto seconds = request["delaySeconds"].get<long long>();
    // Out of range becomes -1 instead of being cast to int, where a huge count like 10^12 would
    // wrap to some other number.
    behaviour.delaySeconds = seconds < 0 || seconds > kLongestAnswerDelaySeconds
                                 ? -1
                                 : static_cast<int>(seconds);
  }
  if (request.contains("untilChanged") &&
      request["untilChanged"].is_boolean()) {
    behaviour.untilChanged = request["untilChanged"].get<bool>();
  }
  // A non-empty message from CheckBehaviour is the refusal reason returned to the caller.
  refused = CheckBehaviour(behaviour);
  if (!refused.empty()) return std::nullopt;
  return behaviour;
}

// The names a browser may use for the console: an IPv4 address or
// "localhost", with the console's port. Any other name is refused: a name
// of someone else's that resolves to this machine (DNS rebinding) would
// let their page read the token.
bool HostAllowed(const std::string& host, int port) {
  // Built by appending: GCC 12 at -O3 reports a false -Wrestrict for a
  // string literal + std::string.
  std::string suffix(":");
  suffix.append(std::to_string(port));
  if (host.size() <= suffix.size() ||
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string name = host.substr(0, host.size() - suffix.size());
  in_addr parsed{};
  // inet_pton accepts only dotted IPv4, so a name like "example.com" fails here.
  return name == "localhost" || inet_pton(AF_INET, name.c_str(), &parsed) == 1;
}

void ServeAsset(httplib::Response& response, const WebAsset& asset,
                const std::string& token) {
  // Copies the compiled asset and replaces only the first placeholder; no-store keeps the token
  // out of browser caches.
  std::string body(reinterpret_cast<const char*>(asset.data), asset.size);
  const std::size_t placeholder = body.find(kTokenPlaceholder);
  if (placeholder != std::string::npos) {
    body.replace(placeholder, kTokenPlaceholder.size(), token);
  }
  response.set_header("Cache-Control", "no-store");
  response.set_content(std::move(body), asset.contentType);
}

}  // namespace

bool ParseConsoleAddress(const std::string& text, std::string& address,
                         int& port) {
  const std::size_t colon = text.rfind(':');
  address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  const std::string digits =
      colon == std::string::npos ? text : text.substr(colon + 1);
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  int number = -1;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size() || number < 0 ||
      number > kLargestPort) {
    return false;
  }
  port = number;
  return true;
}

WebConsole::WebConsole(ConsoleLog& log,
                       std::shared_ptr<BehaviourSwitch> behaviour,
                       ConsoleContext context)
    : log_(log),
      behaviour_(std::move(behaviour)),
      context_(std::move(context)),
      token_(NewToken()),
      server_(std::make_unique<httplib::Server>()) {}

WebConsole::~WebConsole() { Stop(); }

bool WebConsole::Start(const std::string& address, int port) {
  // Refuses when no token could be made or when the listener thread already runs.
  if (token_.empty() || thread_.joinable()) return false;
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_read_timeout(kIoTimeoutSeconds);
  server_->set_write_timeout(kIoTimeoutSeconds);
  server_->set_payload_max_length(kLargestRequestBody);
  // Each connection runs on a pool of kConsoleThreads, so that many open event streams can be
  // served side by side.
  server_->new_task_queue = [] {
    return new httplib::ThreadPool(kConsoleThreads);
  };
  // Routes go in before binding, so no connection arrives at a server without handlers.
  Route();
  // A port of 0 lets the server pick one and returns it; a failed bind leaves port_ at -1 or
  // below. The pre-routing check compares the Host header with port_, so it must hold the real
  // port.
  port_ = port == 0 ? server_->bind_to_any_port(address)
                    : (server_->bind_to_port(address, port) ? port : -1);
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The listener takes connections already; Stop needs the server to run
  // (a stop before that would be missed), so wait for it, bounded.
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (!server_->is_running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kStartRecheck);
  }
  return true;
}

void WebConsole::Stop() {
  // stopping_ is set first so that event providers checking it after their wait return false and
  // end their streams. A second call is harmless because the joined thread is no longer joinable.
  stopping_ = true;
  log_.Release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Goes through the log so that event streams waiting on its version send the state again.
void WebConsole::Changed() { log_.Touch(); }

// One pass over the log builds both the full summaries and the short lists of rule downloads and
// setups. Without a BehaviourSwitch, the defaults of HostBehaviour and an applied count of 0 are
// shown.
std::string WebConsole::StateJson() const {
  Json conversations = Json::array();
  Json ruleDownloads = Json::array();
  Json setups = Json::array();
  log_.Visit([&](const ConsoleEntry& entry) {
    conversations.push_back(SummaryJson(entry));
    const Json brief = {{"number", entry.number},
                        {"time", LocalTime(entry.started)},
                        {"outcome", entry.outcome}};
    if (entry.kind == "rule download") ruleDownloads.push_back(brief);
    if (entry.kind == "setup") setups.push_back(brief);
  });
  const HostBehaviour behaviour =
      behaviour_ ? behaviour_->Current() : HostBehaviour{};
  Json state = {
      {"conversations", conversations},
      {"behaviour",
       {{"action", ActionName(behaviour.action)},
        {"replyCode", behaviour.replyCode},
        {"delaySeconds", behaviour.delaySeconds},
        {"untilChanged", behaviour.untilChanged},
        {"applied", behaviour_ ? behaviour_->Applied() : 0}}},
      {"rules",
       {{"offered", context_.ruleFiles}, {"downloads", ruleDownloads}}},
      {"setup",
       {{"answers", context_.answersSetup},
        {"fields",
         {context_.setupAnswer.field3, context_.setupAnswer.field4,
          context_.setupAnswer.field5, context_.setupAnswer.field6}},
        {"conversations", setups}}},
  };
  // The scenario part appears only while a file plays; a listed port with no connection yet shows
  // 0 played.
  if (!context_.scenarioFile.empty()) {
    const auto counts = log_.PortCounts();
    Json ports = Json::array();
    for (const auto& [port, listed] : context_.scenarioPorts) {
      const auto found = counts.find(port);
      ports.push_back({{"port", port},
                       {"listed", listed},
                       {"played", found == counts.end() ? 0 : found->second}});
    }
    state["scenario"] = {{"file", context_.scenarioFile}, {"ports", ports}};
  }
  // Invalid UTF-8 in any string is replaced instead of making dump throw.
  return state.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void WebConsole::Route() {
  server_->set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // Runs before every route, assets included; a refused name gets 421 and no handler runs.
        if (HostAllowed(request.get_header_value("Host"), port_)) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        Refuse(response, 421, "unknown host name");
        return httplib::Server::HandlerResponse::Handled;
      });
  for (const WebAsset& asset : kWebAssets) {
    // The handler keeps a reference to the asset, so kWebAssets must live as long as the server.
    server_->Get(asset.path, [this, &asset](const httplib::Request&,
                                            httplib::Response& response) {
      ServeAsset(response, asset, token_);
      response.set_header("Content-Security-Policy",
                          "default-src 'self'; img-src 'self'; "
                          "frame-ancestors 'none'");
      response.set_header("X-Content-Type-Options", "nosniff");
    });
  }
  server_->Get("/events", [this](const httplib::Request&,
                                 httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    // The last version sent, shared by every call of this one stream's provider; empty before the
    // first write.
    auto seen = std::make_shared<std::optional<std::uint64_t>>();
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](std::size_t, httplib::DataSink& sink) {
          if (stopping_) return false;
          // The first call sends the state at once; later ones pause kEventSpacing and then wait
          // at most kEventWait for a version other than the one sent.
          if (*seen) std::this_thread::sleep_for(kEventSpacing);
          const std::uint64_t version =
              *seen ? log_.WaitForChange(**seen, kEventWait) : log_.Version();
          if (stopping_) return false;
          // An unchanged version sends an SSE comment line, which the page ignores, and a failed
          // write returns false and ends the stream.
          std::string event = ": waiting\n\n";
          if (!*seen || version != **seen) {
            event = "data: " + StateJson() + "\n\n";
          }
          *seen = version;
          return sink.write(event.data(), event.size());
        });
  });
  server_->Get(
      R"(/api/conversations/(\d+))",
      [this](const httplib::Request& request, httplib::Response& response) {
        const auto entry = log_.Find(NumberIn(request));
        if (!entry) return Refuse(response, 404, "no such conversation");
        response.set_header("Cache-Control", "no-store");
        response.set_content(
            DetailJson(*entry, log_)
                .dump(-1, ' ', false, Json::error_handler_t::replace),
            "application/json");
      });
  server_->Get(
      R"(/api/conversations/(\d+)/signature\.png)",
      [this](const httplib::Request& request, httplib::Response& response) {
        const auto entry = log_.Find(NumberIn(request));
        if (!entry || entry->signaturePng.empty()) {
          return Refuse(response, 404, "no signature image");
        }
        response.set_content(
            std::string(entry->signaturePng.begin(), entry->signaturePng.end()),
            "image/png");
      });
  server_->Get(
      R"(/api/conversations/(\d+)/hex)",
      [this](const httplib::Request& request, httplib::Response& response) {
        const auto entry = log_.Find(NumberIn(request));
        if (!entry) return Refuse(response, 404, "no such conversation");
        // Content-Disposition makes the browser save the hex as a file named after the
        // conversation, e.g. conversation-12.hex.txt.
        const std::string number = std::to_string(entry->number);
        response.set_header(
            "Content-Disposition",
            "attachment; filename=\"conversation-" + number + ".hex.txt\"");
        response.set_content("# conversation " + number +
                                 ": the bytes in hex, card data as **\n"
                                 "received " +
                                 entry->receivedHex + "\nsent " +
                                 entry->sentHex + "\n",
                             "text/plain");
      });
  server_->Post("/api/behaviour", [this](const httplib::Request& request,
                                         httplib::Response& response) {
    // The token is checked before the body is parsed, so a request without it never reaches
    // BehaviourFrom.
    if (!TokenMatches(request.get_header_value(std::string(kTokenHeader)),
                      token_)) {
      return Refuse(response, 403, "the console's token is missing or wrong");
    }
    std::string refused;
    auto behaviour = BehaviourFrom(request.body, refused);
    if (!behaviour) return Refuse(response, 400, refused);
    // Without a BehaviourSwitch the request still succeeds; Changed then makes every open page
    // fetch the new state.
    if (behaviour_) behaviour_->Set(std::move(*behaviour));
    Changed();
    response.set_content(R"({"done":true})", "application/json");
  });
}

}  // namespace qorcat::hostsim
