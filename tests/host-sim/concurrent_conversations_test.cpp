// The simulator serves conversations side by side, and a script queued for
// the N-th connection still goes to the N-th connection accepted.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "transport/host_exchange.h"

namespace qorcat::hostsim {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const Bytes kRequest = {0x02, 0x00, 0x10, 'T',  'I', 'L',  'L',  '0',
                        '0',  '0',  '1',  0x1C, 'R', 0x03, 0xAB, 0xCD};

Bytes Reply(char tag) {
  return {0x02, 0x00, 0x06, 'R', static_cast<std::uint8_t>(tag), 0x03};
}

// Ready signal, the request, an optional pause, the reply and the
// confirmation.
Script Answering(char tag, int pauseMs) {
  return {Step::Send(ReadySignal()), Step::Receive(), Step::Delay(pauseMs),
          Step::Send(Reply(tag)),
          Step::Respond([](std::span<const std::uint8_t> trailer) {
            return ConfirmationFor(trailer);
          })};
}

struct Till {
  std::array<std::uint8_t, transport::kResponseSize> response{};
  int result = -1;
  Clock::time_point finished;
};

void Approve(int port, Till& till) {
  transport::ExchangeSettings settings;
  settings.timing = {2000, 5000, 2000, 5};
  till.result = transport::HostExchange("127.0.0.1", port, kRequest, {},
                                        till.response, settings);
  till.finished = Clock::now();
}

TEST(ConcurrentConversations, ScriptsFollowTheOrderOfAcceptance) {
  HostSimulator host(StandardConversation());
  host.SetConcurrency(4);
  host.Enqueue(Answering('A', 800));  // the first connection: a slow answer
  host.Enqueue(Answering('B', 0));
  ASSERT_TRUE(host.Start());

  Till first;
  Till second;
  std::thread firstTill(Approve, host.port(), std::ref(first));
  std::this_thread::sleep_for(milliseconds(100));
  std::thread secondTill(Approve, host.port(), std::ref(second));
  firstTill.join();
  secondTill.join();

  EXPECT_EQ(first.result, QORCAT_OK);
  EXPECT_EQ(second.result, QORCAT_OK);
  EXPECT_EQ(first.response[4], 'A');
  EXPECT_EQ(second.response[4], 'B');
  // The second was served while the first waited for its answer.
  EXPECT_LT(second.finished, first.finished - milliseconds(300));
  EXPECT_TRUE(host.WaitForConversations(2, std::chrono::seconds(10)));
  host.Stop();
}

}  // namespace
}  // namespace qorcat::hostsim
