// The Schannel engine's check of the host's certificate against a CA file,
// its name against the server name and its key against pins, under Wine,
// against the host simulator: the conversation code of the DLL, linked
// into the test program, with the trust settings as settings.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "qorcatssl.h"
#include "sample_requests.h"
#include "transport/host_exchange.h"

namespace qorcat::wine {
namespace {

// An unset variable gives an empty string, so a missing setting becomes an empty CA path, pin text
// or profile path rather than a null pointer.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Each case changes only the CA file of the default settings. A file that does not cover the host
// and a path that does not exist are both expected to end in QORCAT_NO_READY_SIGNAL.
TEST(HostCertificate, CaFileDecidesWhetherTheHostIsTrusted) {
  const struct {
    const char* name;
    std::string caFile;
    int expected;
  } cases[] = {
      {"the host's own certificate", Environment("QORCAT_TEST_HOST_CA"),
       QORCAT_OK},
      {"another host's certificate", Environment("QORCAT_TEST_OTHER_CA"),
       QORCAT_NO_READY_SIGNAL},
      {"missing CA file", Environment("QORCAT_TEST_WORK") + "\\missing.pem",
       QORCAT_NO_READY_SIGNAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport::ExchangeSettings settings = transport::DefaultExchangeSettings();
    settings.caFile = c.caFile;
    const auto request = ApprovalRequest("CAFILE01");
    std::array<std::uint8_t, transport::kResponseSize> response{};
    EXPECT_EQ(transport::HostExchange("127.0.0.1", 6002, request, {}, response,
                                      settings),
              c.expected);
  }
}

// The pin the host printed, as hex; all zero when there is none.
transport::SpkiPin HostPin() {
  // Text of any length other than two hex digits per pin byte leaves the pin value-initialised.
  const std::string hex = Environment("QORCAT_TEST_HOST_PIN_HEX");
  transport::SpkiPin pin{};
  if (hex.size() != pin.size() * 2) return pin;
  // Byte i comes from characters 2i and 2i+1, so text starting "ff" sets pin[0] to 255.
  for (std::size_t i = 0; i < pin.size(); ++i) {
    pin[i] = static_cast<std::uint8_t>(
        std::strtoul(hex.substr(i * 2, 2).c_str(), nullptr, 16));
  }
  return pin;
}

TEST(HostCertificate, PinsAndServerNameDecideWhetherTheHostIsTrusted) {
  const transport::SpkiPin hostPin = HostPin();
  // Stops the test when no usable pin text was given, because every pin case would otherwise
  // compare against the value-initialised pin.
  ASSERT_NE(hostPin, transport::SpkiPin{});
  transport::SpkiPin otherPin = hostPin;
  // Inverting all bits of the first byte gives a pin of the same size that differs from the
  // host's.
  otherPin[0] ^= 0xFF;
  const std::string hostCa = Environment("QORCAT_TEST_HOST_CA");
  const struct {
    const char* name;
    std::string caFile;
    std::string serverName;
    std::vector<transport::SpkiPin> pins;
    std::string refusal;  // empty: the host is trusted
  } cases[] = {
      {"the host's pin", "", "", {hostPin}, ""},
      {"no pin matches", "", "", {otherPin}, "pin"},
      {"one of two pins matches", "", "", {otherPin, hostPin}, ""},
      {"CA file and the host's pin", hostCa, "", {hostPin}, ""},
      {"CA file and no matching pin", hostCa, "", {otherPin}, "pin"},
      {"CA file, the certificate's DNS name",
       hostCa,
       "qorcat-host.test",
       {},
       ""},
      {"CA file, another DNS name", hostCa, "other-host.test", {}, "name"},
      {"CA file, another address", hostCa, "10.1.2.3", {}, "name"},
      {"another name, no CA file: not checked", "", "other-host.test", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport::ExchangeSettings settings = transport::DefaultExchangeSettings();
    settings.caFile = c.caFile;
    settings.serverName = c.serverName;
    settings.pins = c.pins;
    const auto request = ApprovalRequest("PINNED01");
    std::array<std::uint8_t, transport::kResponseSize> response{};
    transport::ExchangeSteps steps;
    // A case counts as trusted exactly when it names no refusal, and the expected return code
    // follows from that.
    const bool trusted = c.refusal.empty();
    EXPECT_EQ(transport::HostExchange("127.0.0.1", 6002, request, {}, response,
                                      settings, {}, &steps),
              trusted ? QORCAT_OK : QORCAT_NO_READY_SIGNAL);
    // chainRefusal is read up to its terminator and compared with "pin", "name", or the empty text
    // of a trusted case.
    EXPECT_EQ(std::string(steps.chainRefusal.data()), c.refusal);
    // A match is expected only in trusted cases that gave pins. The DNS-name case is trusted with
    // no pins, so pinMatched must stay false there.
    EXPECT_EQ(steps.pinMatched, trusted && !c.pins.empty());
  }
}

}  // namespace
}  // namespace qorcat::wine
