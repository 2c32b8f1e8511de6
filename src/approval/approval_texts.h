// Operator texts of the approvals, exactly as the operator sees them.
#pragma once

namespace qorcat::approval {

// Shown right after the path of a "B" signature file that cannot be opened:
// "고객 서명 파일을 찾을 수 없습니다." (customer signature file not found).
inline constexpr char kSignatureFileMissingText[] =
    "고객 서명 파일을 찾을 수 없습니다.";

// "Signature data error [code]", shown when the signature block could not
// be built.
inline constexpr char kSignatureDataErrorFormat[] = "서명데이터 오류 [%d]";

}  // namespace qorcat::approval
