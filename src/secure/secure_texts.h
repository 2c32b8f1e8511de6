// Operator texts of the secure-module setup, and the fixed texts of its
// request, exactly as they must appear.
#pragma once

namespace qorcat::secure {

// "The file QorMSR32.dll cannot be found." (note the trailing space)
inline constexpr char kReaderLibraryMissingText[] =
    "QorMSR32.dll 파일이 찾을수가 없습니다. ";
// A CardReaderLibrary setting that is not a full path, followed by the
// setting: such a path would depend on the working directory, so nothing
// is loaded.
inline constexpr char kReaderLibraryNotFullPathText[] =
    "CardReaderLibrary must be a full path; nothing was loaded: ";
// "The function MsrGetInfo cannot be found." (two spaces before "찾을", a
// space before the full stop)
inline constexpr char kGetInfoMissingText[] =
    "MsrGetInfo 함수를  찾을 수 없습니다 .";
// "The function MsrInfoUpdate cannot be found."
inline constexpr char kInfoUpdateMissingText[] =
    "MsrInfoUpdate 함수를  찾을 수 없습니다 .";

// The request's header after the first identifier: the fixed header text
// (its last four characters stand where a serial number would), the
// transaction code, the two-character code and the two second-length
// bytes.
inline constexpr char kSetupHeaderText[] = "NAPS0000H000000000082";
inline constexpr char kSetupTransactionCode[] = "EK      ";
inline constexpr char kSetupShortCode[] = "EK";
inline constexpr unsigned char kSetupSecondLength[] = {0x00, 0x64};
// The first data field.
inline constexpr char kSetupDataType[] = "H";
// The company text of the request.
inline constexpr char kCompanyText[] = "QORLINK";

}  // namespace qorcat::secure
