// Scenarios: a JSON file that says, for each port and each connection in
// order, what the simulated host does, and what it does once the listed
// connections are used up. The format is described in
// docs/scenario-format.md.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host-sim/host_behaviour.h"
#include "host-sim/host_simulator.h"
#include "host-sim/server_tls.h"

namespace qorcat::hostsim {

// What the host plays on one port.
struct ScenarioPort {
  int port = 0;
  // One script per connection, in the order the connections come.
  std::vector<Script> connections;
  // Every connection after those.
  Script fallback;
};

struct Scenario {
  // Only the ports the host listens on; a port left out stays closed.
  std::vector<ScenarioPort> ports;
  // The TLS every port speaks.
  ServerTls tls;
  // The certificate is RSA-1024, signed with SHA-1.
  bool legacyCertificate = false;
};

struct ScenarioSettings {
  // Relative file names in the scenario are taken from here.
  std::string baseDirectory = ".";
  // Where received signatures are written as PNG images; empty: nowhere.
  std::string signatureDirectory;
  // Receives one line for each thing the host did or noticed, with its
  // port.
  std::function<void(int port, const std::string&)> note;
  // Approval requests are answered whatever their frame; a scenario's
  // "lenient": true sets it too.
  bool lenient = false;
  // The web console's switch, which the "standard" conversation follows.
  std::shared_ptr<BehaviourSwitch> behaviour;
};

// The scenario in text, or nothing with `error` saying what is wrong and
// where. Never throws for any text.
std::optional<Scenario> ParseScenario(std::string_view text,
                                      const ScenarioSettings& settings,
                                      std::string& error);

// ParseScenario of a file of at most 1 MiB.
std::optional<Scenario> LoadScenario(const std::string& path,
                                     const ScenarioSettings& settings,
                                     std::string& error);

}  // namespace qorcat::hostsim
