// Operator texts of the owed-reversal journal, exactly as the operator
// sees them. None of them carries card data.
#pragma once

namespace qorcat::approval {

// "The unsent reversal could not be recorded. Please reverse it by hand."
// Shown when a call returns 98 but the journal could not keep the reversal.
inline constexpr char kOwedNotRecordedText[] =
    "미전송 취소 거래를 기록하지 못했습니다. 직접 취소해 주십시오.";

// Why the key file is not trusted, added to kOwedNotRecordedText with the
// key file's path: "(reason: path)".
// "The key file is not a plain file."
inline constexpr char kKeyNotAPlainFileText[] =
    "키 파일이 일반 파일이 아닙니다";
// "The key file belongs to another user."
inline constexpr char kKeyOtherOwnerText[] = "키 파일의 소유자가 다릅니다";
// "Other users may read the key file."
inline constexpr char kKeyOthersMayReadText[] =
    "다른 사용자가 키 파일을 읽을 수 있습니다";
// "Other users may change the key file's directory."
inline constexpr char kKeyDirectoryOthersMayChangeText[] =
    "다른 사용자가 키 파일의 디렉터리를 바꿀 수 있습니다";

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
