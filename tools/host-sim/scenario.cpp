/*
 * Reads a JSON scenario into a Scenario: for each listed port, a script per scripted connection
 * and a fallback script. ParseScenario checks the top-level keys, merges "lenient", reads "tls"
 * and builds each port through OnePort, which hands every step list to a ScriptBuilder. Each JSON
 * step becomes a Step whose lambda holds copies of what it needs. Any problem throws a
 * ScenarioError whose text begins with where it was found, and ParseScenario turns that into error
 * text and nullopt. Within one step list a shared ConversationState carries the request's serial
 * from a reply step to a later confirm step.
 */
#include "host-sim/scenario.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

#include "framing/control_bytes.h"
#include "framing/hex_text.h"
#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "host-sim/approval_conversation.h"
#include "host-sim/rule_download_conversation.h"
#include "host-sim/rule_encoding.h"
#include "host-sim/setup_conversation.h"
#include "host-sim/signature_png.h"
#include "host-sim/standard_conversation.h"
#include "signature/signature_block_reader.h"

namespace qorcat::hostsim {
namespace {

using Json = nlohmann::json;

// Upper bounds for each part of a scenario; going past any of them fails parsing with an error
// that says where.
constexpr std::size_t kLargestFile = 1 << 20;
constexpr std::size_t kMostPorts = 8;
constexpr std::size_t kMostConnections = 100;
constexpr std::size_t kMostSteps = 100;
constexpr std::size_t kMostFields = 64;
constexpr std::size_t kLongestBytes = 65536;
constexpr int kLongestWaitMs = 600000;
constexpr std::size_t kMostRecords = 1000;
constexpr std::size_t kMostRepeats = 10000;
constexpr std::size_t kReplyBufferSize = 10000;
// The bytes sent by the "dle" step and the "dle" reply; Reply compares against them to note a DLE
// DLE reply.
const Bytes kBreakOff = {framing::kDle, framing::kDle};

// A distinct type, so ParseScenario can pass its message on unchanged and tell it apart from JSON
// library errors.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message reads like "host 1 (port 9000) connection 2 step 3: must be a string".
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

const Json& Member(const Json& object, const char* key,
                   const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end()) Fail(where, std::string("needs \"") + key + "\"");
  return *found;
}

// Also rejects anything that is not an object, so it doubles as a type check; it does not check
// that keys are present.
void OnlyKeys(const Json& object, std::initializer_list<std::string_view> keys,
              const std::string& where) {
  if (!object.is_object()) Fail(where, "must be an object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      Fail(where, "unknown key \"" + key + "\"");
    }
  }
}

std::string Text(const Json& value, const std::string& where) {
  if (!value.is_string()) Fail(where, "must be a string");
  return value.get<std::string>();
}

// Rejects non-integer numbers such as 1.5 and values outside 0 to 600000, so the cast to int
// always fits.
int Milliseconds(const Json& value, const std::string& where) {
  if (!value.is_number_integer() || value.get<long long>() < 0 ||
      value.get<long long>() > kLongestWaitMs) {
    Fail(where, "must be a whole number of milliseconds, 0 to 600000");
  }
  return static_cast<int>(value.get<long long>());
}

// Pairs of hex digits; spaces between bytes are allowed.
Bytes HexBytes(const Json& value, const std::string& where) {
  const std::string text = Text(value, where);
  Bytes bytes;
  int high = -1;
  for (const char c : text) {
    // Spaces are skipped only between bytes; a space between the two digits of a pair goes on to
    // the digit check.
    if (c == ' ' && high < 0) continue;
    const int digit = framing::HexDigitValue(c, framing::HexCase::kAny);
    if (digit < 0) Fail(where, "is not hex text");
    if (high < 0) {
      high = digit;
      continue;
    }
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
    high = -1;
    // Checked after each byte, so more than 65536 bytes fails.
    if (bytes.size() > kLongestBytes) Fail(where, "is too long");
  }
  // For example "ABC" leaves the A, B pair as a byte with C pending.
  if (high >= 0) Fail(where, "has an odd number of hex digits");
  return bytes;
}

std::string ReadWhole(const std::string& path, std::size_t limit,
                      const std::string& where) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail(where, "cannot open " + path);
  std::string content;
  std::array<char, 4096> chunk{};
  // The last, partial read fails but leaves gcount above zero, so its bytes are still appended;
  // the loop ends once a read yields nothing.
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    content.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    // Fails as soon as the content passes limit, so a file of exactly limit bytes is accepted.
    if (content.size() > limit) Fail(where, path + " is too large");
  }
  return content;
}

std::string_view TextAt(std::span<const std::uint8_t> bytes, std::size_t offset,
                        std::size_t size) {
  // A request too short for the field gives an empty view instead of reading past its end.
  if (bytes.size() < offset + size) return {};
  return {reinterpret_cast<const char*>(bytes.data() + offset), size};
}

// What one conversation remembers from step to step.
struct ConversationState {
  // Set by each reply step that gets a request and read by confirm steps to name a kept signature;
  // it stays empty until then.
  std::string serial;
};

class ScriptBuilder {
 public:
  // Settings are held by reference, so the builder must not outlive them; the lambdas it returns
  // capture copies of the settings they use.
  ScriptBuilder(const ScenarioSettings& settings, int port)
      : settings_(settings), port_(port) {}

  Script Steps(const Json& steps, const std::string& where) {
    if (!steps.is_array()) Fail(where, "must be a list of steps");
    if (steps.size() > kMostSteps) Fail(where, "has too many steps");
    // One state per step list, shared by every step of that list.
    auto state = std::make_shared<ConversationState>();
    Script script;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      script.push_back(
          OneStep(steps[i], where + " step " + std::to_string(i + 1), state));
    }
    return script;
  }

  // The conversation a connection gets when the scenario lists no more:
  // "standard" (an approval built from the request, setup requests
  // answered), "close", or a list of steps.
  Script Fallback(const Json& value, const std::string& where) {
    if (value.is_array()) return Steps(value, where);
    const std::string name = Text(value, where);
    if (name == "close") return {Step::Close()};
    if (name != "standard")
      Fail(where, "unknown conversation \"" + name + "\"");
    ApprovalHostOptions options;
    options.signatureDirectory = settings_.signatureDirectory;
    options.note = Noter();
    options.lenient = settings_.lenient;
    options.behaviour = settings_.behaviour;
    // The standard conversation, with setup requests answered from a default SetupAnswer.
    return WithSetupAnswers(ApprovalConversation(std::move(options)),
                            SetupAnswer{});
  }

 private:
  std::function<void(const std::string&)> Noter() const {
    return [note = settings_.note, port = port_](const std::string& line) {
      // With no note function set, lines are dropped.
      if (note) note(port, line);
    };
  }

  Step OneStep(const Json& step, const std::string& where,
               const std::shared_ptr<ConversationState>& state) {
    // A step is either a name such as "ready" or an object with exactly one key whose value
    // configures it, such as {"receive": {"wait_ms": 500}}.
    if (step.is_string()) return Named(Text(step, where), where, state);
    if (!step.is_object() || step.size() != 1) {
      Fail(where, "must be a name or an object with one key");
    }
    const std::string key = step.begin().key();
    const Json& value = step.begin().value();
    const auto note = Noter();
    if (key == "send") {
      Bytes bytes = HexBytes(value, where);
      return Step::Custom([bytes = std::move(bytes), note](Channel& channel) {
        note("sent " + std::to_string(bytes.size()) + " bytes");
        // A failed send ends the conversation as broken.
        return channel.Send(bytes) ? ChannelOutcome::kContinue
                                   : ChannelOutcome::kBroken;
      });
    }
    if (key == "receive") {
      OnlyKeys(value, {"wait_ms"}, where);
      // An empty object {} gives the default wait.
      return Receive(value.contains("wait_ms")
                         ? Milliseconds(value["wait_ms"], where)
                         : kDefaultReceiveWaitMs);
    }
    if (key == "reply") return Reply(value, where, state);
    if (key == "confirm") return Confirm(value, where, state);
    if (key == "silence_ms") return Step::Silence(Milliseconds(value, where));
    if (key == "delay_ms") return Step::Delay(Milliseconds(value, where));
    if (key == "rules") return Rules(value, where);
    Fail(where, "unknown step \"" + key + "\"");
  }

  Step Named(const std::string& name, const std::string& where,
             const std::shared_ptr<ConversationState>& state) {
    if (name == "ready") return Step::Send(ReadySignal());
    if (name == "dle") return Step::Send(kBreakOff);
    if (name == "receive") return Receive(kDefaultReceiveWaitMs);
    if (name == "confirm") return Confirm(Json("auto"), where, state);
    if (name == "close") return Step::Close();
    if (name == "close-abruptly") return Step::CloseAbruptly();
    Fail(where, "unknown step \"" + name + "\"");
  }

  Step Receive(int waitMs) {
    return Step::Custom([waitMs, note = Noter()](Channel& channel) {
      const auto received = channel.Receive(waitMs);
      // No value means the connection broke; an empty vector means nothing came within the wait.
      if (!received) return ChannelOutcome::kBroken;
      note(received->empty()
               ? "nothing received in time"
               : "received " + std::to_string(received->size()) + " bytes");
      return ChannelOutcome::kContinue;
    });
  }

  // Receives the request, then answers it.
  Step Reply(const Json& value, const std::string& where,
             const std::shared_ptr<ConversationState>& state) {
    ReplyFunction answer = Answer(value, where);
    return Step::Respond([answer = std::move(answer), state, note = Noter()](
                             std::span<const std::uint8_t> request) -> Bytes {
      // An empty request means nothing arrived, so nothing is sent and the serial from an earlier
      // request stays.
      if (request.empty()) {
        note("no request arrived in time; nothing sent");
        return {};
      }
      // Stored before answering, so a later confirm step can keep a signature under this serial.
      state->serial = std::string(
          TextAt(request, framing::kSerialOffset, framing::kSerialSize));
      Bytes reply = answer(request);
      if (reply == kBreakOff) {
        note("replied DLE DLE");
      } else {
        note("replied with " + std::to_string(reply.size()) + " bytes");
      }
      return reply;
    });
  }

  ReplyFunction Answer(const Json& value, const std::string& where) {
    if (value.is_string()) {
      const std::string name = value.get<std::string>();
      // "approval" builds the answer from the request itself; lenient is copied now.
      if (name == "approval") {
        return [lenient = settings_.lenient,
                note = Noter()](std::span<const std::uint8_t> request) {
          return AnswerRequest(request, lenient, note);
        };
      }
      if (name == "dle") return [](auto) { return kBreakOff; };
      if (name == "echo") {
        return [](std::span<const std::uint8_t> request) {
          return Bytes(request.begin(), request.end());
        };
      }
      if (name == "setup") return SetupReply(SetupAnswer{});
      Fail(where, "unknown reply \"" + name + "\"");
    }
    // Object forms: "hex", "setup" or the fields form, tried in that order; extra keys next to
    // "hex" or "setup" fail in OnlyKeys.
    if (value.contains("hex")) {
      OnlyKeys(value, {"hex"}, where);
      return [bytes = HexBytes(value["hex"], where)](auto) { return bytes; };
    }
    if (value.contains("setup")) {
      OnlyKeys(value, {"setup"}, where);
      const Json& fields = value["setup"];
      OnlyKeys(fields, {"field3", "field4", "field5", "field6"}, where);
      SetupAnswer answer;
      std::string* targets[] = {&answer.field3, &answer.field4, &answer.field5,
                                &answer.field6};
      const char* names[] = {"field3", "field4", "field5", "field6"};
      // Each setup field is optional, and absent ones keep SetupAnswer's defaults.
      for (std::size_t i = 0; i < std::size(names); ++i) {
        if (fields.contains(names[i])) {
          *targets[i] = Text(fields[names[i]], where + " " + names[i]);
        }
      }
      return SetupReply(std::move(answer));
    }
    // Anything else must be the fields form, whose "fields" Member requires.
    OnlyKeys(value, {"fields", "short_code", "crc"}, where);
    return FieldsReply(value, where);
  }

  static ReplyFunction SetupReply(SetupAnswer answer) {
    return [answer = std::move(answer)](std::span<const std::uint8_t> request) {
      return SetupResponse(answer, SetupFirstId(request));
    };
  }

  // A reply with the request's terminal id, serial and transaction code,
  // the given short code and data fields, and the CRC right or wrong.
  static ReplyFunction FieldsReply(const Json& value,
                                   const std::string& where) {
    const Json& list = Member(value, "fields", where);
    if (!list.is_array() || list.size() > kMostFields) {
      Fail(where, "\"fields\" must be a list of at most 64 texts");
    }
    std::vector<std::string> fields;
    for (const Json& field : list) fields.push_back(Text(field, where));
    // The short code defaults to "00" and "crc" defaults to right.
    const std::string shortCode =
        value.contains("short_code") ? Text(value["short_code"], where) : "00";
    bool wrongCrc = false;
    if (value.contains("crc")) {
      const std::string crc = Text(value["crc"], where);
      if (crc != "right" && crc != "wrong") {
        Fail(where, "\"crc\" must be \"right\" or \"wrong\"");
      }
      wrongCrc = crc == "wrong";
    }
    return [fields = std::move(fields), shortCode,
            wrongCrc](std::span<const std::uint8_t> request) {
      // The views point into the captured strings and are used only during this call.
      std::vector<std::string_view> views(fields.begin(), fields.end());
      // Terminal id, serial and transaction code come from the request; a request too short for
      // one gives an empty field.
      const framing::MessageHeader header{
          TextAt(request, framing::kTerminalIdOffset, framing::kTerminalIdSize),
          ' ', TextAt(request, framing::kSerialOffset, framing::kSerialSize),
          TextAt(request, framing::kTransactionCodeOffset,
                 framing::kTransactionCodeSize),
          shortCode};
      // Built in a 10000-byte buffer and cut to the length BuildMessage reports; with no length,
      // the reply is empty and nothing is sent.
      Bytes reply(kReplyBufferSize);
      const auto length = framing::BuildMessage(reply, header, views);
      reply.resize(length.value_or(0));
      // Inverting the last byte makes the CRC wrong; an empty reply is left alone.
      if (wrongCrc && !reply.empty()) reply.back() ^= 0xFF;
      return reply;
    };
  }

  // Receives the trailer (ACK x5 or a signature block), keeps a signature
  // as PNG, and answers with the confirmation it calls for ("auto"), the
  // given bytes or nothing ("none").
  Step Confirm(const Json& value, const std::string& where,
               const std::shared_ptr<ConversationState>& state) {
    // "auto" when the value is the string "auto"; "none" sends nothing; {"hex": ...} sends those
    // bytes whatever the trailer is.
    enum class Answer { kAuto, kNone, kBytes };
    Answer kind = Answer::kAuto;
    Bytes bytes;
    if (value.is_string()) {
      const std::string name = value.get<std::string>();
      if (name == "none") {
        kind = Answer::kNone;
      } else if (name != "auto") {
        Fail(where, "unknown confirmation \"" + name + "\"");
      }
    } else {
      OnlyKeys(value, {"hex"}, where);
      kind = Answer::kBytes;
      bytes = HexBytes(Member(value, "hex", where), where);
    }
    return Step::Respond([kind, bytes, state, note = Noter(),
                          directory = settings_.signatureDirectory](
                             std::span<const std::uint8_t> trailer) -> Bytes {
      if (trailer.empty()) {
        note("no trailer arrived in time");
        return {};
      }
      // A trailer starting "SIGK" is a signature block, kept whichever answer is chosen.
      if (TextAt(trailer, 0, 4) == "SIGK") {
        note(KeepSignature(trailer, directory, state->serial));
      }
      if (kind == Answer::kNone) return {};
      if (kind == Answer::kBytes) return bytes;
      // "auto" lets ConfirmationFor pick the confirmation from the trailer received.
      return ConfirmationFor(trailer);
    });
  }

  std::string Path(const std::string& name) const {
    // Absolute paths stay as given; "rules/a.txt" becomes the base directory plus "/rules/a.txt".
    if (!name.empty() && name.front() == '/') return name;
    return settings_.baseDirectory + "/" + name;
  }

  RuleBlock Record(const Json& record, bool gzip, const std::string& where) {
    OnlyKeys(record,
             {"name", "data", "file", "reply_code", "block_tag", "repeat"},
             where);
    RuleBlock block;
    if (record.contains("reply_code")) {
      block.replyCode = Text(record["reply_code"], where);
    }
    if (record.contains("block_tag")) {
      block.blockTag = Text(record["block_tag"], where);
    }
    if (record.contains("name")) block.name = Text(record["name"], where);
    // Capped at the short-form width; an absent name is empty and passes.
    if (block.name.size() > kShortFormNameWidth) {
      Fail(where, "name longer than 24 characters");
    }
    std::string data;
    // "data" and "file" exclude each other; with neither, the record carries no data.
    if (record.contains("data") && record.contains("file")) {
      Fail(where, "has both \"data\" and \"file\"");
    }
    if (record.contains("data")) data = Text(record["data"], where);
    if (record.contains("file")) {
      // The file is capped at 2048 bytes before encoding; gzip and base64 make it longer, so the
      // block check below can still fail.
      data =
          ReadWhole(Path(Text(record["file"], where)), kRuleBlockLimit, where);
    }
    // Base64 text holds no zero byte or FS, so only raw data needs the check.
    if (gzip) {
      block.data = Base64(GzipStored(
          {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
    } else if (data.find('\0') != std::string::npos ||
               data.find(static_cast<char>(framing::kFs)) !=
                   std::string::npos) {
      Fail(where, "holds a zero byte or FS; use \"gzip\": true");
    } else {
      block.data = std::move(data);
    }
    if (record.contains("repeat")) {
      const Json& repeat = record["repeat"];
      // A negative or zero repeat is rejected along with anything above 10000.
      if (!repeat.is_number_unsigned() || repeat.get<std::size_t>() < 1 ||
          repeat.get<std::size_t>() > kMostRepeats) {
        Fail(where, "\"repeat\" must be 1 to 10000");
      }
      block.repeat = repeat.get<std::size_t>();
    }
    // Checked in the long form, whose names are one character wider than the short form, so a
    // block that passes fits in either form.
    if (RuleDataBlock(block, false).size() > kRuleBlockLimit) {
      Fail(where, "too large for one block of 2048 bytes");
    }
    return block;
  }

  // Receives a rule download request and serves the download.
  Step Rules(const Json& value, const std::string& where) {
    OnlyKeys(value, {"records", "directory", "gzip", "confirmation"}, where);
    // The plan starts with its default confirmation and wait.
    auto plan = std::make_shared<RuleDownloadPlan>();
    bool gzip = false;
    if (value.contains("gzip")) {
      if (!value["gzip"].is_boolean())
        Fail(where, "\"gzip\" must be true/false");
      gzip = value["gzip"].get<bool>();
    }
    // Directory blocks come first and "records" are appended after them; a rule step may give
    // both.
    if (value.contains("directory")) {
      std::string error;
      auto blocks =
          LoadRuleSet(Path(Text(value["directory"], where)), gzip, error);
      if (!blocks) Fail(where, error);
      plan->blocks = std::move(*blocks);
    }
    if (value.contains("records")) {
      const Json& records = value["records"];
      if (!records.is_array() || records.size() > kMostRecords) {
        Fail(where, "\"records\" must be a list of at most 1000 records");
      }
      for (std::size_t i = 0; i < records.size(); ++i) {
        plan->blocks.push_back(Record(
            records[i], gzip, where + " record " + std::to_string(i + 1)));
      }
    }
    if (value.contains("confirmation")) {
      // An empty hex text gives an empty confirmation, so none is sent.
      plan->confirmation = HexBytes(value["confirmation"], where);
    }
    return Step::Custom([plan, note = Noter()](Channel& channel) {
      const auto request = channel.Receive(plan->waitMs);
      if (!request) return ChannelOutcome::kBroken;
      if (request->empty()) {
        note("no rule download request arrived in time");
        // With no request, the conversation ends as finished, not broken.
        return ChannelOutcome::kFinished;
      }
      RuleDownloadReport report;
      const ChannelOutcome outcome =
          ServeRuleDownload(channel, *request, *plan, &report);
      note("rule download: " + std::to_string(report.blocksSent) +
           " blocks sent, " + std::to_string(report.acknowledgements) +
           " acknowledged" +
           (report.completionSound ? ", completion message right" : "") +
           (report.confirmed ? ", confirmed" : "") +
           (report.objection.empty() ? "" : "; " + report.objection));
      // A finished download becomes kContinue so the list's later steps still run; only a broken
      // connection stops it.
      return outcome == ChannelOutcome::kBroken ? outcome
                                                : ChannelOutcome::kContinue;
    });
  }

  const ScenarioSettings& settings_;
  const int port_;
};

ScenarioPort OnePort(const Json& host, const ScenarioSettings& settings,
                     const std::string& where) {
  // "port" is required; "connections" and "default" are optional, and without "default" the
  // fallback is "standard".
  OnlyKeys(host, {"port", "connections", "default"}, where);
  const Json& port = Member(host, "port", where);
  if (!port.is_number_integer() || port.get<long long>() < 1 ||
      port.get<long long>() > 65535) {
    Fail(where, "\"port\" must be 1 to 65535");
  }
  ScenarioPort plan;
  plan.port = static_cast<int>(port.get<long long>());
  const std::string name = where + " (port " + std::to_string(plan.port) + ")";
  ScriptBuilder builder(settings, plan.port);
  if (host.contains("connections")) {
    const Json& connections = host["connections"];
    if (!connections.is_array() || connections.size() > kMostConnections) {
      Fail(name, "\"connections\" must be a list of at most 100 step lists");
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
      // Each connection gets its own step list and therefore its own ConversationState.
      plan.connections.push_back(builder.Steps(
          connections[i], name + " connection " + std::to_string(i + 1)));
    }
  }
  plan.fallback = builder.Fallback(
      host.contains("default") ? host["default"] : Json("standard"),
      name + " default");
  return plan;
}

// "tls": {"version": "1.0", "ciphers": "...", "legacyCertificate": true},
// each key optional.
void ReadTls(const Json& tls, Scenario& scenario) {
  const std::string where = "tls";
  OnlyKeys(tls, {"version", "ciphers", "legacyCertificate"}, where);
  if (tls.contains("version")) {
    const auto version = ParseTlsVersion(Text(tls["version"], where));
    if (!version) Fail(where, "\"version\" must be 1.0, 1.1, 1.2 or 1.3");
    scenario.tls.version = *version;
  }
  if (tls.contains("ciphers")) {
    scenario.tls.ciphers = Text(tls["ciphers"], where);
  }
  if (tls.contains("legacyCertificate")) {
    if (!tls["legacyCertificate"].is_boolean()) {
      Fail(where, "\"legacyCertificate\" must be true or false");
    }
    scenario.legacyCertificate = tls["legacyCertificate"].get<bool>();
  }
  std::string refused;
  // Runs whenever "tls" is present, so the settings given are checked together with the defaults
  // of those left out.
  if (!CheckServerTls(scenario.tls, scenario.legacyCertificate, refused)) {
    Fail(where, refused);
  }
}

}  // namespace

std::optional<Scenario> ParseScenario(std::string_view text,
                                      const ScenarioSettings& settings,
                                      std::string& error) {
  try {
    // Malformed JSON throws a JSON exception, reported below as "not a scenario".
    const Json document = Json::parse(text);
    // The keys the scenario runner reads are part of the format too.
    OnlyKeys(document,
             {"description", "client", "expect", "then", "reader", "env", "tls",
              "lenient", "hosts"},
             "scenario");
    // A copy, so the caller's settings stay as they were; "lenient" can only switch leniency on,
    // never off.
    ScenarioSettings effective = settings;
    if (document.contains("lenient")) {
      if (!document["lenient"].is_boolean()) {
        Fail("scenario", "\"lenient\" must be true or false");
      }
      effective.lenient = settings.lenient || document["lenient"].get<bool>();
    }
    const Json& hosts = Member(document, "hosts", "scenario");
    if (!hosts.is_array() || hosts.size() > kMostPorts) {
      Fail("scenario", "\"hosts\" must be a list of at most 8 ports");
    }
    Scenario scenario;
    // TLS is read before the hosts, so its errors are reported first.
    if (document.contains("tls")) ReadTls(document["tls"], scenario);
    std::set<int> ports;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      scenario.ports.push_back(
          OnePort(hosts[i], effective, "host " + std::to_string(i + 1)));
      // A repeated port is found only after that port's scripts have been built.
      if (!ports.insert(scenario.ports.back().port).second) {
        Fail("host " + std::to_string(i + 1), "port listed twice");
      }
    }
    return scenario;
  } catch (const ScenarioError& failure) {
    error = failure.what();
  } catch (const Json::exception& failure) {
    error = std::string("not a scenario: ") + failure.what();
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  return std::nullopt;
}

std::optional<Scenario> LoadScenario(const std::string& path,
                                     const ScenarioSettings& settings,
                                     std::string& error) {
  try {
    // A file that cannot be read throws with the path as the location; a parse error gets the path
    // put in front, as in "a.json: host 1: ...".
    const std::string text = ReadWhole(path, kLargestFile, path);
    std::optional<Scenario> scenario = ParseScenario(text, settings, error);
    if (!scenario) error = path + ": " + error;
    return scenario;
  } catch (const std::exception& failure) {
    error = failure.what();
    return std::nullopt;
  }
}

}  // namespace qorcat::hostsim
