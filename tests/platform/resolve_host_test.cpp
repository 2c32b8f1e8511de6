// Host texts turned into socket addresses: addresses taken as they are,
// names through the system resolver within a deadline, and everything else
// refused without asking any resolver.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/address_text.h"
#include "platform/socket.h"

namespace qorcat::platform {
namespace {

// Long enough for any resolver on a test machine; the outcome, not the
// time, is under test.
constexpr int kResolverPatienceMs = 20000;

std::vector<std::string> Texts(const ResolvedHost& resolved) {
  std::vector<std::string> texts;
  for (const SocketAddress& address : resolved.addresses) {
    texts.push_back(address.Text());
  }
  return texts;
}

TEST(ResolveHost, AddressesAreTakenAsTheyAre) {
  struct Case {
    const char* host;
    const char* address;
    bool ipv6;
  };
  const Case cases[] = {
      {"127.0.0.2", "127.0.0.2", false},
      {"127.1", "127.0.0.1", false},
      {"::1", "::1", true},
      {"[::1]", "::1", true},
      {"2001:db8::7", "2001:db8::7", true},
  };
  const SocketLibrary library;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // A deadline already passed: no resolver is waited for.
    const ResolvedHost resolved = ResolveHost(c.host, 6002, DeadlineIn(0));
    ASSERT_EQ(resolved.outcome, Resolution::kResolved);
    ASSERT_EQ(resolved.addresses.size(), 1u);
    EXPECT_EQ(resolved.addresses[0].Text(), c.address);
    EXPECT_EQ(resolved.addresses[0].ipv6, c.ipv6);
  }
}

TEST(ResolveHost, WhatIsNeitherAddressNorNameResolvesToNothing) {
  const SocketLibrary library;
  for (const char* host : {"", "1.2.3.4.5", "300.1.1.1", "::zz", "[localhost]",
                           "[127.0.0.1", "no-such-host.invalid"}) {
    SCOPED_TRACE(host);
    const ResolvedHost resolved =
        ResolveHost(host, 6002, DeadlineIn(kResolverPatienceMs));
    EXPECT_EQ(resolved.outcome, Resolution::kNoSuchName);
    EXPECT_TRUE(resolved.addresses.empty());
  }
}

TEST(ResolveHost, LocalhostResolvesToLoopback) {
  const SocketLibrary library;
  const ResolvedHost resolved =
      ResolveHost("localhost", 6002, DeadlineIn(kResolverPatienceMs));
  ASSERT_EQ(resolved.outcome, Resolution::kResolved);
  ASSERT_FALSE(resolved.addresses.empty());
  for (const std::string& text : Texts(resolved)) {
    EXPECT_TRUE(text == "::1" || text.starts_with("127.")) << text;
  }
}

// A name whose deadline has passed is either answered at once or given up;
// the call never waits for the resolver. Repeated, so that later calls
// also free the lookups given up while the resolver still ran them.
TEST(ResolveHost, PassedDeadlineNeverWaitsForTheResolver) {
  const SocketLibrary library;
  for (int i = 0; i < 20; ++i) {
    const ResolvedHost resolved = ResolveHost("localhost", 6002, DeadlineIn(0));
    ASSERT_NE(resolved.outcome, Resolution::kNoSuchName);
    EXPECT_EQ(resolved.addresses.empty(),
              resolved.outcome == Resolution::kTimedOut);
  }
}

TEST(AddressText, Ipv6TakesItsShortestForm) {
  struct Case {
    std::array<std::uint8_t, 16> raw;
    const char* text;
  };
  const Case cases[] = {
      {{}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},
       "2001:db8::7"},
      // The longer zero run is shortened; a single zero group is not.
      {{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "1:0:0:1::1"},
      {{0, 1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7}, "1:0:2:3:4:5:6:7"},
      {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0xab, 0xcd, 0, 0, 0, 0, 0, 0},
       "fe80::abcd:0:0:0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressText(c.raw), c.text);
  }
}

}  // namespace
}  // namespace qorcat::platform
