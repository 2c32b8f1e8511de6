// Shared pieces of the rule download tests: requests, plans for the
// simulated host, and reading the completion message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framing/message_builder.h"
#include "host-sim/rule_download_conversation.h"

namespace qorcat {

inline constexpr std::size_t kCompletionSize = 934;

// A rule download request; its data field 1 starts with 'M' for the form
// with 24-character names.
inline std::vector<unsigned char> RuleRequest(
    bool shortNames, std::string_view terminal = "TERM0001") {
  std::vector<unsigned char> request(256);
  const std::string_view fields[] = {shortNames ? "M1" : "S1", "20260101", "0"};
  const auto length = framing::BuildMessage(
      request, {terminal, ' ', "0000", "RULE", "RU"}, fields);
  request.resize(length.value_or(0));
  return request;
}

inline hostsim::RuleBlock Record(std::string name, std::string data,
                                 std::string tag = "RULESET00000001") {
  hostsim::RuleBlock block;
  block.name = std::move(name);
  block.data = std::move(data);
  block.blockTag = std::move(tag);
  return block;
}

inline hostsim::RuleBlock FailedBlock(std::string replyCode = "0001") {
  hostsim::RuleBlock block;
  block.replyCode = std::move(replyCode);
  block.blockTag = "FAILEDBLOCK0001";
  return block;
}

inline std::shared_ptr<const hostsim::RuleDownloadPlan> Plan(
    std::vector<hostsim::RuleBlock> blocks,
    hostsim::Bytes confirmation = {0x00, 0x1B, 0x00, 0x00, 0x00}) {
  auto plan = std::make_shared<hostsim::RuleDownloadPlan>();
  plan->blocks = std::move(blocks);
  plan->confirmation = std::move(confirmation);
  return plan;
}

// Bytes offset to offset + size of a message, as text.
template <typename Message>
std::string Field(const Message& message, std::size_t offset,
                  std::size_t size) {
  return std::string(
      message.begin() + static_cast<std::ptrdiff_t>(offset),
      message.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

}  // namespace qorcat
