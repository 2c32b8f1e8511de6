// The approval workers behind Qor_Approval and H2_Qor_Approval: stamp the
// caller's request, carry it through one conversation with the host, and
// reverse it when the host may have acted on it without the conversation
// completing.
#pragma once

#include "transport/exchange_settings.h"

namespace qorcat::trace {
class CallTrace;
}  // namespace qorcat::trace

namespace qorcat::approval {

struct ApprovalCall {
  unsigned char* request = nullptr;
  int requestLength = 0;
  const char* signatureType = nullptr;
  const unsigned char* signatureData = nullptr;
  int signatureLength = 0;
  unsigned char* response = nullptr;  // transport::kResponseSize bytes
};

// Where a reversal takes its account text from.
enum class AccountSource {
  kDataField3,      // card approval
  kSecondDataArea,  // secure-module approval
};

struct ApprovalRoute {
  const char* hostAddress = nullptr;
  int port = 0;
  AccountSource accountSource = AccountSource::kDataField3;
};

// Card approval on the approval port. callTrace, when given, receives the
// call's conversations and messages.
int RunApproval(const ApprovalCall& call,
                trace::CallTrace* callTrace = nullptr);
// Secure-module approval on the secure-module port.
int RunH2Approval(const ApprovalCall& call,
                  trace::CallTrace* callTrace = nullptr);

// The approval conversation along route, with the waits given.
int RunApprovalVia(const ApprovalRoute& route, const ApprovalCall& call,
                   const transport::ExchangeSettings& settings,
                   trace::CallTrace* callTrace = nullptr);

}  // namespace qorcat::approval
