// The Schannel engine's check of the host's certificate against a pinned CA
// file, under Wine, against the host simulator: the conversation code of
// the DLL, linked into the test program, with the CA file as a setting.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "qorcatssl.h"
#include "sample_requests.h"
#include "transport/host_exchange.h"

namespace qorcat::wine {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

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

}  // namespace
}  // namespace qorcat::wine
