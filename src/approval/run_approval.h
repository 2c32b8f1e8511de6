// The approval workers behind Qor_Approval and H2_Qor_Approval: stamp the
// caller's request, carry it through one conversation with the host, and
// reverse it when the host may have acted on it without the conversation
// completing.
#pragma once

namespace qorcat::dialog {
class TransactionDialog;
}  // namespace qorcat::dialog

namespace qorcat::approval {

struct ApprovalCall {
  unsigned char* request = nullptr;
  int requestLength = 0;
  const char* signatureType = nullptr;
  const unsigned char* signatureData = nullptr;
  int signatureLength = 0;
  unsigned char* response = nullptr;  // transport::kResponseSize bytes
};

// Which approval: where it goes and where its reversal takes its account
// text from.
enum class ApprovalKind {
  kCard,          // the approval port; the account of data field 3
  kSecureModule,  // the secure-module port; the second data area's account
};

// The approval conversation with the call's host, and its reversal when
// one is needed; the call's trace receives its conversations and messages.
int RunApproval(dialog::TransactionDialog& dialog, const ApprovalCall& call,
                ApprovalKind kind = ApprovalKind::kCard);

}  // namespace qorcat::approval
