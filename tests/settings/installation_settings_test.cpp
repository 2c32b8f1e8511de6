/*
 * Checks that the installation settings for the trace directory, trace limits, owed reversals, TLS
 * session reuse and the card-reader library come from the profile, with an environment variable
 * overriding it. Each case reads first with neither source set, then with the profile only, then
 * with a profile value of "x" and the variable set. Separate tests show that out-of-range trace
 * numbers fall back to their defaults, and which texts PositiveNumber accepts.
 */
#include "settings/installation_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qorcat::settings {
namespace {

using testing::ScopedEnv;

// One key: how it is written in the profile and the environment, and what
// the settings make of a value.
struct KeyCase {
  const char* key;
  const char* variable;
  const char* value;
  std::function<std::string(const InstallationSettings&)> shown;
  std::string unset;  // what the settings hold when neither is set
  std::string set;    // ... when the value is set
};

// Flags become yes/no text so they compare like the string and number keys.
std::string Text(bool value) { return value ? "yes" : "no"; }

TEST(InstallationSettings, EachKeyFromTheProfileAndTheEnvironmentOverIt) {
  const KeyCase cases[] = {
      {"TraceDirectory", kTraceDirectoryVariable, "/var/trace",
       [](auto& s) { return s.trace.directory; }, "", "/var/trace"},
      {"TraceDays", kTraceDaysVariable, "3",
       [](auto& s) { return std::to_string(s.trace.days); }, "14", "3"},
      {"TraceMaxBytes", kTraceMaxBytesVariable, "4096",
       [](auto& s) { return std::to_string(s.trace.maxBytes); }, "10485760",
       "4096"},
      {"OwedReversals", kOwedReversalsVariable, "1",
       [](auto& s) { return Text(s.owedReversals); }, "no", "yes"},
      {"OwedReversalKey", kOwedReversalKeyVariable, "keys/k",
       [](auto& s) { return s.owedReversalKey; }, "", "keys/k"},
      {"TlsSessionReuse", kTlsSessionReuseVariable, "0",
       [](auto& s) { return Text(s.tlsSessionReuse); }, "yes", "no"},
      {"CardReaderLibrary", kCardReaderLibraryVariable, "/opt/r/libr.so",
       [](auto& s) { return s.cardReaderLibrary; }, "", "/opt/r/libr.so"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    // Each key gets a fresh directory, so the first read finds no profile file at all and must
    // give the defaults.
    testing::TempDir dir;
    const std::string profile = dir.File("QorCatSSL.INI");
    const ScopedEnv unset(c.variable, nullptr);
    EXPECT_EQ(c.shown(ReadInstallationSettings(profile)), c.unset);
    std::ofstream(profile) << "[QorCatSSL]\r\n" << c.key << "=" << c.value;
    EXPECT_EQ(c.shown(ReadInstallationSettings(profile)), c.set);
    // "x" is not a valid value for most of these keys, and the environment value set next must
    // still decide the result.
    std::ofstream(profile) << "[QorCatSSL]\r\n" << c.key << "=x";
    const ScopedEnv set(c.variable, c.value);
    EXPECT_EQ(c.shown(ReadInstallationSettings(profile)), c.set);
  }
}

TEST(InstallationSettings, TraceNumbersOutOfRangeKeepTheirDefaults) {
  testing::TempDir dir;
  const std::string profile = dir.File("QorCatSSL.INI");
  // 100001 days and 0 bytes are both outside the accepted range, so 14 days and 10 MiB must stay.
  // The profile file does not exist here, yet its path is still recorded.
  const ScopedEnv days(kTraceDaysVariable, "100001");
  const ScopedEnv bytes(kTraceMaxBytesVariable, "0");
  const InstallationSettings settings = ReadInstallationSettings(profile);
  EXPECT_EQ(settings.trace.days, 14);
  EXPECT_EQ(settings.trace.maxBytes, 10u * 1024 * 1024);
  EXPECT_EQ(settings.profilePath, profile);
}

TEST(PositiveNumber, OnlyPositiveDecimalNumbersCount) {
  EXPECT_EQ(PositiveNumber("14"), 14u);
  // The largest 64-bit unsigned value is accepted; one more overflows and is refused, as are zero,
  // a sign, an exponent and a leading space.
  EXPECT_EQ(PositiveNumber("18446744073709551615"), 18446744073709551615u);
  for (const char* text :
       {"", "0", "-1", "1e3", " 5", "18446744073709551616"}) {
    EXPECT_FALSE(PositiveNumber(text)) << text;
  }
}

}  // namespace
}  // namespace qorcat::settings
