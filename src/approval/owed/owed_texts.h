// Operator texts of the owed-reversal journal, exactly as the operator
// sees them. None of them carries card data.
#pragma once

namespace qorcat::approval {

// "The unsent reversal could not be recorded. Please reverse it by hand."
// Shown when a call returns 98 but the journal could not keep the reversal.
inline constexpr char kOwedNotRecordedText[] =
    "미전송 취소 거래를 기록하지 못했습니다. 직접 취소해 주십시오.";

// "The unsent reversal journal cannot be read."
inline constexpr char kJournalUnreadableText[] =
    "미전송 취소 거래 기록을 읽을 수 없습니다.";

// "Unsent reversal record [id] cannot be opened; it was not sent." The
// line number in the journal stands in for a record whose id is unreadable.
inline constexpr char kRecordUnopenableFormat[] =
    "미전송 취소 거래 기록 [%s]을(를) 열 수 없어 전송하지 않았습니다.";

// "Reversal [id] was delivered but could not be removed from the journal."
inline constexpr char kDeliveredNotRemovedFormat[] =
    "취소 거래 [%u]은(는) 전송되었으나 기록에서 지우지 못했습니다.";

}  // namespace qorcat::approval
