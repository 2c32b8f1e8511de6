// The host simulator's scenario parser on any text. It never throws and
// either gives a scenario or says what is wrong.
#include <string_view>

#include "fuzz_check.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace qorcat::hostsim;
  ScenarioSettings settings;
  // Relative file names are looked for in a directory that does not exist.
  settings.baseDirectory = "/nonexistent/qorcat-fuzz";
  std::string error;
  const auto scenario = ParseScenario(
      {reinterpret_cast<const char*>(data), size}, settings, error);
  QORCAT_FUZZ_CHECK(scenario.has_value() || !error.empty());
  return 0;
}
