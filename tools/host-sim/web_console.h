// qorcat-host's console in the browser: one page (compiled into the
// program) that shows the conversations live over Server-Sent Events,
// opens one annotated with its signature drawn, and switches what the host
// does with the next approval requests. The controls are POST requests
// that must carry the token the page got when it loaded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host-sim/console_log.h"
#include "host-sim/host_behaviour.h"
#include "host-sim/setup_conversation.h"

namespace httplib {
class Server;
}

namespace qorcat::hostsim {

// What the console shows beside the conversations.
struct ConsoleContext {
  // The rule files a rule download offers, in the order sent.
  std::vector<std::string> ruleFiles;
  // The setup answer given on the secure-module port; empty fields when
  // the host answers no setup requests.
  bool answersSetup = false;
  SetupAnswer setupAnswer;
  // The scenario file playing (empty: none) and, for each of its ports,
  // the number of connections it lists.
  std::string scenarioFile;
  std::vector<std::pair<int, std::size_t>> scenarioPorts;
};

// The address and port of "[ADDRESS:]PORT" (IPv4; 127.0.0.1 when left
// out), or false when the text is neither.
bool ParseConsoleAddress(const std::string& text, std::string& address,
                         int& port);

class WebConsole {
 public:
  WebConsole(ConsoleLog& log, std::shared_ptr<BehaviourSwitch> behaviour,
             ConsoleContext context);
  // Stops the console.
  ~WebConsole();
  WebConsole(const WebConsole&) = delete;
  WebConsole& operator=(const WebConsole&) = delete;

  // Listens on address:port (0: a free port) and serves on a thread of
  // its own. False when the address cannot be used.
  bool Start(const std::string& address, int port);
  // Ends the event streams, closes the listener and joins the thread.
  // Idempotent.
  void Stop();

  int port() const { return port_; }
  // The token the page carries in its POST requests.
  const std::string& token() const { return token_; }

  // Tells the page that something beside the conversations changed.
  void Changed();

 private:
  void Route();
  std::string StateJson() const;

  ConsoleLog& log_;
  std::shared_ptr<BehaviourSwitch> behaviour_;
  const ConsoleContext context_;
  const std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qorcat::hostsim
