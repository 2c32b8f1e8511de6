// The two entry points of the card-reader library. Each checks its
// arguments, reads the module's state file and, for an update, replaces
// it; no exception leaves an entry point.
//
// Test builds (QORMSR32_TEST_HOOKS) also record every load, unload and
// call (see call_trace.h) and return the result a test chooses through
// QORMSR32_GET_INFO_RESULT or QORMSR32_UPDATE_RESULT; a chosen update
// result leaves the state untouched. QORMSR32_WITHOUT_GET_INFO and
// QORMSR32_WITHOUT_INFO_UPDATE leave one entry point out.
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "qor_msr32.h"
#include "reader_state.h"
#include "state_file.h"

#if defined(QORMSR32_TEST_HOOKS)
#include "call_trace.h"
#endif

namespace {

constexpr std::string_view kFunctionCode = "09";
constexpr std::string_view kUpdateMode = "S";
constexpr std::size_t kReaderIdLength = 10;
// The longest key 3, 4, 5 and 6 the module takes.
constexpr std::array<std::size_t, 4> kMaxKeyLength = {34, 35, 3, 8};

#if defined(QORMSR32_TEST_HOOKS)
void Record(std::string_view event,
            std::initializer_list<const char*> arguments) {
  qormsr32::RecordEvent(event, arguments);
}
std::optional<int> ChosenResult(const char* variable) {
  return qormsr32::ChosenResult(variable);
}
__attribute__((constructor)) void RecordLoad() { Record("load", {}); }
__attribute__((destructor)) void RecordUnload() { Record("unload", {}); }
#else
void Record(std::string_view, std::initializer_list<const char*>) {}
std::optional<int> ChosenResult(const char*) { return std::nullopt; }
#endif

// The text at `text`, read no further than limit bytes.
std::string_view BoundedText(const char* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return {text, length};
}

// True when text is exactly expected (reading no more than one byte past
// its length).
bool IsExactly(const char* text, std::string_view expected) {
  return BoundedText(text, expected.size() + 1) == expected;
}

[[maybe_unused]] int GetInfo(const char* functionCode, char* readerInfo) {
  if (functionCode == nullptr || readerInfo == nullptr) {
    return QORMSR32_NULL_ARGUMENT;
  }
  if (!IsExactly(functionCode, kFunctionCode)) {
    return QORMSR32_BAD_FUNCTION_CODE;
  }
  const auto state = qormsr32::ReadStateFile(qormsr32::StatePath());
  if (!state) return QORMSR32_STATE_UNUSABLE;
  const std::string info =
      qormsr32::ReaderInfo(*state, QORMSR32_INFO_MAX_LENGTH);
  std::memcpy(readerInfo, info.data(), info.size());
  readerInfo[info.size()] = '\0';
  return QORMSR32_OK;
}

[[maybe_unused]] int InfoUpdate(const char* functionCode,
                                const std::array<const char*, 4>& keys,
                                const char* readerId, const char* mode) {
  if (functionCode == nullptr || readerId == nullptr || mode == nullptr) {
    return QORMSR32_NULL_ARGUMENT;
  }
  for (const char* key : keys) {
    if (key == nullptr) return QORMSR32_NULL_ARGUMENT;
  }
  if (!IsExactly(functionCode, kFunctionCode)) {
    return QORMSR32_BAD_FUNCTION_CODE;
  }
  if (!IsExactly(mode, kUpdateMode)) return QORMSR32_BAD_MODE;
  const std::string_view id = BoundedText(readerId, kReaderIdLength + 1);
  if (id.size() != kReaderIdLength) return QORMSR32_BAD_LENGTH;
  qormsr32::ReaderKeys keyTexts;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keyTexts[i] = BoundedText(keys[i], kMaxKeyLength[i] + 1);
    if (keyTexts[i].size() > kMaxKeyLength[i]) return QORMSR32_BAD_LENGTH;
  }

  const std::string path = qormsr32::StatePath();
  const auto state = qormsr32::ReadStateFile(path);
  if (!state) return QORMSR32_STATE_UNUSABLE;
  return qormsr32::ReplaceStateFile(
             path, qormsr32::WithReaderKeys(*state, id, keyTexts))
             ? QORMSR32_OK
             : QORMSR32_STATE_UNUSABLE;
}

}  // namespace

extern "C" {

#if !defined(QORMSR32_WITHOUT_GET_INFO)
QORMSR32_API int MsrGetInfo(const char* functionCode, const char* readerId,
                            char* readerInfo) {
  try {
    Record("MsrGetInfo", {functionCode, readerId});
    const int result = GetInfo(functionCode, readerInfo);
    return ChosenResult("QORMSR32_GET_INFO_RESULT").value_or(result);
  } catch (...) {
    return QORMSR32_INTERNAL_FAILURE;
  }
}
#endif

#if !defined(QORMSR32_WITHOUT_INFO_UPDATE)
QORMSR32_API int MsrInfoUpdate(const char* functionCode, const char* key3,
                               const char* key4, const char* key5,
                               const char* readerId, const char* key6,
                               const char* mode) {
  try {
    Record("MsrInfoUpdate",
           {functionCode, key3, key4, key5, readerId, key6, mode});
    if (const auto chosen = ChosenResult("QORMSR32_UPDATE_RESULT")) {
      return *chosen;
    }
    return InfoUpdate(functionCode, {key3, key4, key5, key6}, readerId, mode);
  } catch (...) {
    return QORMSR32_INTERNAL_FAILURE;
  }
}
#endif

}  // extern "C"
