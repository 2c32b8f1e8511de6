/*
 * Tests how host settings are read: each key in the profile's [QorCatSSL] section can be
 * overridden by the environment variable that kHostKeys pairs with it, and the build's config
 * value stands when neither is set. Each test writes a profile into a temporary directory, calls
 * ReadInstallationSettings and inspects its hosts part, turning each field into text so that keys
 * of any type compare the same way. A value that fails to parse is kept as a fault holding the
 * key, the raw value and a rule text, and FaultNotice turns that fault into a message. Further
 * tests cover the key-pin text form, the lowest allowed TLS version and which host strings are
 * accepted.
 */
#include "settings/host_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "config/library_config.h"
#include "settings/installation_settings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qorcat::settings {
namespace {

using testing::ScopedEnv;

// A pin of 32 zero bytes, and one of 32 bytes 0xFF.
constexpr char kZeroPin[] =
    "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr char kOnesPin[] =
    "sha256////////////////////////////////////////////8=";

// Brackets around each item keep empty items and spaces visible, so {"a", "::1"} gives "[a][::1]"
// and a bracketed address shows as "[[::1]]".
std::string Joined(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) joined += "[" + item + "]";
  return joined;
}

// One host key per case: shown renders the field as text, and set is what that text must be once
// the value has been read from either source.
struct KeyCase {
  const char* key;
  const char* value;
  std::function<std::string(const HostSettings&)> shown;
  std::string unset;  // neither the profile nor the environment sets it
  std::string set;
};

// Finds a key by its profile name to reach its environment variable; an unknown name throws
// invalid_argument, so a misspelt case fails the test instead of checking nothing.
const HostKey& KeyNamed(const char* name) {
  for (const HostKey& key : kHostKeys) {
    if (std::string_view(key.key) == name) return key;
  }
  throw std::invalid_argument(name);
}

TEST(HostSettings, EachKeyFromTheProfileTheEnvironmentOverItOrTheBuild) {
  testing::TempDir dir;
  const std::string caFile = dir.File("ca.pem");
  // The CA file has to exist as a regular file (a missing path or /dev/null is a fault in the next
  // test), so a one-line file is written first.
  std::ofstream(caFile) << "-----BEGIN CERTIFICATE-----\n";
  const std::string pins = std::string(kZeroPin) + "," + kOnesPin;
  // The BackupHosts case shows that the list is split on commas, spaces around items are dropped,
  // and a bracketed address keeps its brackets.
  const KeyCase cases[] = {
      {"Host", "pay.example.test", [](auto& s) { return s.host; },
       config::kHostAddress, "pay.example.test"},
      {"BackupHosts", "127.0.0.3, ::1,[::1]",
       [](auto& s) { return Joined(s.backupHosts); }, "",
       "[127.0.0.3][::1][[::1]]"},
      {"ApprovalPort", "7002",
       [](auto& s) { return std::to_string(s.approvalPort); }, "6002", "7002"},
      {"SecureModulePort", "65535",
       [](auto& s) { return std::to_string(s.secureModulePort); }, "17003",
       "65535"},
      {"TlsCaFile", caFile.c_str(), [](auto& s) { return s.tlsCaFile; },
       config::kTlsCaFile, caFile},
      {"TlsServerName", "host.example.test",
       [](auto& s) { return s.tlsServerName; }, "", "host.example.test"},
      {"TlsPins", pins.c_str(),
       [](auto& s) {
         // Each pin goes back through KeyPinText followed by a space, so the two pins must come
         // out as "<zero pin> <ones pin> ", in the order they were written.
         std::string pins;
         for (const auto& pin : s.tlsPins) pins += KeyPinText(pin) + " ";
         return pins;
       },
       "", std::string(kZeroPin) + " " + kOnesPin + " "},
      {"TlsMinVersion", "1.2",
       [](auto& s) { return TlsVersionText(s.tlsMinVersion); },
       TlsVersionText(config::kTlsMinimumVersion), "1.2"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    const HostKey& key = KeyNamed(c.key);
    // Every pass truncates the profile down to the section header, with the CRLF line ends a
    // profile may carry, and clears the variable, so the first check sees only the build default.
    const std::string profile = dir.File("QorCatSSL.INI");
    std::ofstream(profile) << "[QorCatSSL]\r\n";
    const ScopedEnv unset(key.variable, nullptr);
    EXPECT_EQ(c.shown(ReadInstallationSettings(profile).hosts), c.unset);
    // The key is written without a final line end, so a last line with no newline must still be
    // read.
    std::ofstream(profile) << "[QorCatSSL]\r\n" << c.key << "=" << c.value;
    const auto fromProfile = ReadInstallationSettings(profile).hosts;
    EXPECT_EQ(c.shown(fromProfile), c.set);
    EXPECT_TRUE(fromProfile.faults.empty());
    // The profile now holds a value that would be a fault; the environment value set next must win
    // and leave the field at the expected set text.
    std::ofstream(profile) << "[QorCatSSL]\r\n" << c.key << "=:bad value:";
    const ScopedEnv set(key.variable, c.value);
    EXPECT_EQ(c.shown(ReadInstallationSettings(profile).hosts), c.set);
  }
}

// Each bad value comes only through the environment (the profile file is never written). It must
// give exactly one fault naming the key, the raw value and a rule that contains the listed words.
TEST(HostSettings, ValuesThatDoNotParseAreFaultsAndNeverGuessedAround) {
  const struct {
    const char* key;
    const char* value;
    const char* ruleWords;
  } cases[] = {
      {"Host", "pay host", "a host is"},
      {"Host", "-dash.example", "a host is"},
      {"BackupHosts", "127.0.0.3,,127.0.0.4", "empty host"},
      {"BackupHosts", "127.0.0.3,", "empty host"},
      {"BackupHosts", "127.0.0.3 127.0.0.4", "a host is"},
      {"ApprovalPort", "0", "1 to 65535"},
      {"ApprovalPort", "65536", "1 to 65535"},
      {"SecureModulePort", "17003x", "1 to 65535"},
      {"SecureModulePort", "-1", "1 to 65535"},
      {"TlsCaFile", "/no/such/ca.pem", "regular file"},
      {"TlsCaFile", "/dev/null", "regular file"},
      {"TlsServerName", "name with space", "a host is"},
      {"TlsPins", "sha256//AAAA", "32 bytes"},
      {"TlsPins",
       "sha1//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "32 bytes"},
      // The last character's spare bits must be zero.
      {"TlsPins",
       "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB=", "32 bytes"},
      {"TlsPins", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=,",
       "32 bytes"},
      {"TlsMinVersion", "1.4", "1.0, 1.1, 1.2 or 1.3"},
      {"TlsMinVersion", "TLS1.2", "1.0, 1.1, 1.2 or 1.3"},
  };
  testing::TempDir dir;
  const std::string profile = dir.File("QorCatSSL.INI");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const ScopedEnv set(KeyNamed(c.key).variable, c.value);
    const HostSettings hosts = ReadInstallationSettings(profile).hosts;
    ASSERT_EQ(hosts.faults.size(), 1u);
    EXPECT_EQ(hosts.faults[0].key, c.key);
    EXPECT_EQ(hosts.faults[0].value, c.value);
    EXPECT_NE(hosts.faults[0].rule.find(c.ruleWords), std::string::npos)
        << hosts.faults[0].rule;
    // The notice must name both the profile key and its variable, so either place can be found,
    // and must say that nothing was sent.
    const std::string notice = FaultNotice(hosts.faults[0], profile);
    EXPECT_NE(notice.find(c.key), std::string::npos) << notice;
    EXPECT_NE(notice.find(KeyNamed(c.key).variable), std::string::npos);
    EXPECT_NE(notice.find("Nothing was sent"), std::string::npos);
  }
}

TEST(HostSettings, TheOldestTlsVersionIsNeverBelowTheBuilds) {
  testing::TempDir dir;
  // Each version from 10 to 13 is given as TlsVersionText produces it. One inside the build's
  // range is taken without fault; one outside it gives one fault and leaves kTlsMinimumVersion in
  // place.
  for (int version = 10; version <= 13; ++version) {
    SCOPED_TRACE(version);
    const ScopedEnv set("QORCAT_TLS_MIN_VERSION",
                        TlsVersionText(version).c_str());
    const HostSettings hosts =
        ReadInstallationSettings(dir.File("QorCatSSL.INI")).hosts;
    const bool usable = version >= config::kTlsMinimumVersion &&
                        version <= config::kTlsNewestVersion;
    EXPECT_EQ(hosts.faults.empty(), usable);
    EXPECT_EQ(hosts.tlsMinVersion,
              usable ? version : config::kTlsMinimumVersion);
  }
}

TEST(KeyPin, TextRoundTripsAndOnlyTheOneSpellingParses) {
  KeyPin pin{};
  for (std::size_t i = 0; i < pin.size(); ++i) {
    // The product wraps modulo 256 in uint8_t, which gives 32 different, spread-out bytes, so a
    // byte-order or alphabet slip would show.
    pin[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  const std::string text = KeyPinText(pin);
  // Eight characters of "sha256//" plus 44 base64 characters for 32 bytes (11 groups of 4, ending
  // in one '=' pad).
  EXPECT_EQ(text.size(), 8u + 44u);
  EXPECT_EQ(ParseKeyPin(text), pin);
  ASSERT_TRUE(ParseKeyPin(kOnesPin));
  EXPECT_EQ(KeyPinText(*ParseKeyPin(kOnesPin)), kOnesPin);
  // Each refused spelling differs from the accepted form only in prefix case, length, padding or
  // alphabet; the empty string and a bare prefix are refused too.
  for (const char* wrong :
       {"", "sha256//", "SHA256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
        "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
        "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==",
        "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA-="}) {
    EXPECT_FALSE(ParseKeyPin(wrong)) << wrong;
  }
}

// Accepted are IPv4, IPv6 with or without brackets, and dotted or dashed names. Refused are
// blanks, brackets around a name, a trailing port, a leading dash or dot, slashes and non-ASCII
// bytes.
TEST(HostText, AddressesAndNamesButNothingElse) {
  for (const char* host : {"127.0.0.1", "::1", "[::1]", "fe80::1", "localhost",
                           "pay-1.example.test", "2001:db8::10"}) {
    EXPECT_TRUE(IsHostText(host)) << host;
  }
  for (const char* host : {"", " ", "a b", "[]", "[localhost]", "host:6002x",
                           "-x", ".x", "a/b", "a\\b", "h\xC3\xA9"}) {
    EXPECT_FALSE(IsHostText(host)) << host;
  }
}

}  // namespace
}  // namespace qorcat::settings
