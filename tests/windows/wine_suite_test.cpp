// The Windows build under Wine: QorCatSSL.dll loaded as a POS program
// loads it, every export called through both of its names, and whole
// conversations with the host simulator of the Linux build on loopback.
#include <gtest/gtest.h>
#include <windows.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qorcat_dll.h"
#include "qorcatssl.h"
#include "sample_requests.h"
#include "stack_checked_call.h"

namespace qorcat::wine {
namespace {

namespace fs = std::filesystem;

constexpr char kReaderMissingText[] = "QorMSR32.dll 파일이 찾을수가 없습니다. ";
// The profile's section and key, as the CP949 bytes Windows stores.
constexpr char kSettingsSection[] = "\xC8\xAF\xB0\xE6\xBC\xB3\xC1\xA4";
constexpr char kSerialNumberKey[] =
    "\xB0\xC5\xB7\xA1\xC0\xCF\xB7\xC3\xB9\xF8\xC8\xA3";
constexpr int kSerialAt = 28;
constexpr int kSerialSize = 4;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::uintptr_t Word(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

std::uintptr_t Word(int value) { return static_cast<std::uintptr_t>(value); }

// Every notice the library shows, captured instead of a message box (one
// would wait for an operator who is not there).
struct NoticeLog {
  std::vector<std::string> texts;
  static void Take(const char* text, void* context) {
    static_cast<NoticeLog*>(context)->texts.emplace_back(text);
  }
};

// True when the file's access list allows the Everyone group anything.
bool EveryoneMayOpen(const std::string& path) {
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  BYTE everyone[SECURITY_MAX_SID_SIZE] = {};
  DWORD size = sizeof everyone;
  bool allowed = access == nullptr ||  // no list: anyone may
                 !::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  for (DWORD i = 0; !allowed && i < access->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(access, i, &entry)) continue;
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    allowed = ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
              ::EqualSid(const_cast<DWORD*>(&ace->SidStart), everyone);
  }
  ::LocalFree(descriptor);
  return allowed;
}

class WineSuite : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded()) << "QorCatSSL.dll did not load";
    auto* setHandler = dll_.As<void __cdecl(QorCatNoticeHandler, void*)>(
        "QorCat_SetNoticeHandler");
    ASSERT_NE(setHandler, nullptr);
    setHandler(&NoticeLog::Take, &notices_);
    ::SetDllDirectoryA(nullptr);
  }

  void TearDown() override {
    ::SetDllDirectoryA(nullptr);
    if (auto* setHandler = dll_.As<void __cdecl(QorCatNoticeHandler, void*)>(
            "QorCat_SetNoticeHandler")) {
      setHandler(nullptr, nullptr);
    }
  }

  int Approve(const char* name, std::vector<unsigned char>& request,
              const char* type, const std::vector<unsigned char>& signature,
              std::vector<unsigned char>& response) {
    response.assign(QORCAT_RESPONSE_SIZE, 0);
    const bool stdcall = std::string(name).starts_with("VB_");
    const MeasuredCall call = CallMeasuringStack(
        dll_.Find(name),
        {Word(request.data()), Word(static_cast<int>(request.size())),
         Word(type), Word(signature.empty() ? nullptr : signature.data()),
         Word(static_cast<int>(signature.size())), Word(response.data())});
    EXPECT_EQ(call.stackDelta, ExpectedStackDelta(stdcall, 6)) << name;
    return call.result;
  }

  std::string StoredSerial() const {
    char value[64] = {};
    ::GetPrivateProfileStringA(kSettingsSection, kSerialNumberKey, "", value,
                               sizeof value,
                               Environment("QORCATSSL_PROFILE").c_str());
    return value;
  }

  QorCatDll dll_;
  NoticeLog notices_;
};

TEST_F(WineSuite, ExportsEveryNameUndecorated) {
  for (const char* name :
       {"Qor_Approval", "VB_Qor_Approval", "H2_Qor_Approval",
        "VB_H2_Qor_Approval", "H2_Secure_Setup", "VB_H2_Secure_Setup",
        "Qor_RuleDownload", "VB_Qor_RuleDownload", "QorCat_SetNoticeHandler",
        "QorCat_Version", "VB_QorCat_Version", "QorCat_ResultText",
        "VB_QorCat_ResultText", "QorCat_BuildMessage", "VB_QorCat_BuildMessage",
        "QorCat_MessageField", "VB_QorCat_MessageField",
        "QorCat_SendOwedReversals", "VB_QorCat_SendOwedReversals"}) {
    EXPECT_NE(dll_.Find(name), nullptr) << name;
  }
  for (const char* decorated :
       {"VB_Qor_Approval@24", "_VB_Qor_Approval@24", "_Qor_Approval",
        "VB_H2_Secure_Setup@12", "VB_QorCat_BuildMessage@24"}) {
    EXPECT_EQ(dll_.Find(decorated), nullptr) << decorated;
  }
}

// Each export through both names, on paths that end before any
// conversation: on 32-bit Windows the plain names leave their arguments
// to the caller (cdecl), the VB_ twins remove them (stdcall); on x64 both
// names keep the one convention and give the same results.
TEST_F(WineSuite, EachNameKeepsItsCallingConvention) {
  struct Case {
    const char* name;
    std::vector<std::uintptr_t> arguments;
    int result;
  };
  unsigned char response[QORCAT_RESPONSE_SIZE] = {};
  unsigned char completion[QORCAT_COMPLETION_SIZE] = {};
  const std::vector<std::uintptr_t> nullApproval = {0, Word(60),      0, 0,
                                                    0, Word(response)};
  const std::vector<std::uintptr_t> nullRules = {0, Word(60), Word("C:\\"),
                                                 Word(completion)};
  const std::vector<std::uintptr_t> setup = {Word("READER0001"), 0, 0};
  const Case cases[] = {
      {"Qor_Approval", nullApproval, QORCAT_BAD_REQUEST},
      {"VB_Qor_Approval", nullApproval, QORCAT_BAD_REQUEST},
      {"H2_Qor_Approval", nullApproval, QORCAT_BAD_REQUEST},
      {"VB_H2_Qor_Approval", nullApproval, QORCAT_BAD_REQUEST},
      {"Qor_RuleDownload", nullRules, QORCAT_BAD_REQUEST},
      {"VB_Qor_RuleDownload", nullRules, QORCAT_BAD_REQUEST},
      // No QorMSR32.dll on the search path: -1 before any connection.
      {"H2_Secure_Setup", setup, QORCAT_READER_FAILED},
      {"VB_H2_Secure_Setup", setup, QORCAT_READER_FAILED},
  };
  for (const Case& c : cases) {
    const bool stdcall = std::string(c.name).starts_with("VB_");
    const MeasuredCall call =
        CallMeasuringStack(dll_.Find(c.name), c.arguments);
    EXPECT_EQ(call.result, c.result) << c.name;
    EXPECT_EQ(call.stackDelta,
              ExpectedStackDelta(stdcall, static_cast<int>(c.arguments.size())))
        << c.name;
  }
  const MeasuredCall handler = CallMeasuringStack(
      dll_.Find("QorCat_SetNoticeHandler"),
      {Word(reinterpret_cast<const void*>(&NoticeLog::Take)), Word(&notices_)});
  EXPECT_EQ(handler.stackDelta, ExpectedStackDelta(false, 2));
}

// The helpers through both names: the same results and outputs, and the
// stack balanced the way each name's convention says.
TEST_F(WineSuite, HelperExportsKeepTheirCallingConventions) {
  const std::string fields =
      "01\x1C"
      "1004";
  for (const std::string prefix : {"", "VB_"}) {
    SCOPED_TRACE(prefix);
    const bool stdcall = !prefix.empty();
    const auto expectDelta = [stdcall](const MeasuredCall& call, int words) {
      EXPECT_EQ(call.stackDelta, ExpectedStackDelta(stdcall, words));
    };
    char text[64] = {};
    MeasuredCall call = CallMeasuringStack(dll_.Find(prefix + "QorCat_Version"),
                                           {Word(text), Word(64)});
    EXPECT_EQ(call.result, 7);
    EXPECT_STREQ(text, "1.3.0.1");
    expectDelta(call, 2);

    call =
        CallMeasuringStack(dll_.Find(prefix + "QorCat_ResultText"),
                           {Word(QORCAT_NO_CONNECTION), Word(text), Word(64)});
    EXPECT_STREQ(text, "no connection to the host");
    expectDelta(call, 3);

    std::array<unsigned char, 64> message{};
    call = CallMeasuringStack(
        dll_.Find(prefix + "QorCat_BuildMessage"),
        {Word("TERM0001"), Word("D1"), Word("D1"), Word(fields.c_str()),
         Word(message.data()), Word(static_cast<int>(message.size()))});
    EXPECT_EQ(call.result, 55);
    expectDelta(call, 6);

    call = CallMeasuringStack(
        dll_.Find(prefix + "QorCat_MessageField"),
        {Word(message.data()), Word(55), Word(2), Word(text), Word(5)});
    EXPECT_EQ(call.result, 4);
    EXPECT_STREQ(text, "1004");
    expectDelta(call, 5);
  }
}

TEST_F(WineSuite, MissingCardReaderLibraryGivesMinusOneAndTheNotice) {
  auto* setup = dll_.As<int __cdecl(const char*, const char*, const char*)>(
      "H2_Secure_Setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup("READER0001", "SECOND", nullptr), QORCAT_READER_FAILED);
  ASSERT_EQ(notices_.texts.size(), 1u);
  EXPECT_EQ(notices_.texts[0], kReaderMissingText);
}

TEST_F(WineSuite, SecureSetupTalksToTheSubstituteCardReader) {
  ASSERT_TRUE(
      ::SetDllDirectoryA(Environment("QORCAT_TEST_READER_DIR").c_str()));
  auto* setup = dll_.As<int __cdecl(const char*, const char*, const char*)>(
      "H2_Secure_Setup");
  auto* vbSetup = dll_.As<int __stdcall(const char*, const char*, const char*)>(
      "VB_H2_Secure_Setup");
  EXPECT_EQ(setup("READER0001", "SECOND", nullptr), QORCAT_OK);
  EXPECT_EQ(vbSetup("READER0002", nullptr, nullptr), QORCAT_OK);
  EXPECT_TRUE(notices_.texts.empty()) << notices_.texts.front();
  const std::string state = Environment("QORMSR32_STATE");
  EXPECT_TRUE(fs::exists(state)) << "the reader kept no state at " << state;
}

// Each approval draws the serial number the profile holds and stores the
// next one; the file's names are the CP949 bytes of the section and key.
TEST_F(WineSuite, SerialNumbersFollowTheProfile) {
  std::vector<unsigned char> response;
  for (const char* name : {"Qor_Approval", "VB_Qor_Approval"}) {
    std::vector<unsigned char> request = ApprovalRequest("SERIAL01");
    const std::string before = StoredSerial();
    ASSERT_EQ(Approve(name, request, nullptr, {}, response), QORCAT_OK);
    const std::string used(request.begin() + kSerialAt,
                           request.begin() + kSerialAt + kSerialSize);
    if (!before.empty()) {
      EXPECT_EQ(std::stoi(used), std::stoi(before)) << name;
    }
    EXPECT_EQ(std::stoi(StoredSerial()), std::stoi(used) + 1) << name;
  }
  const auto profile = ReadBytes(Environment("QORCATSSL_PROFILE"));
  const std::string text(profile.begin(), profile.end());
  EXPECT_NE(text.find(std::string("[") + kSettingsSection + "]"),
            std::string::npos);
  EXPECT_NE(text.find(std::string(kSerialNumberKey) + "="), std::string::npos);
}

// Without QORCATSSL_PROFILE the DLL keeps its serial number where the
// profile functions put a bare file name: QorCatSSL.INI, named after the
// module, in the Windows directory.
TEST_F(WineSuite, DefaultProfileIsTheModulesIniInTheWindowsDirectory) {
  char windows[MAX_PATH] = {};
  ASSERT_GT(::GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  const std::string defaultProfile = std::string(windows) + "\\QorCatSSL.INI";
  ::DeleteFileA(defaultProfile.c_str());
  const std::string chosen = Environment("QORCATSSL_PROFILE");
  ASSERT_EQ(_putenv("QORCATSSL_PROFILE="), 0);
  std::vector<unsigned char> request = ApprovalRequest("SERIAL01");
  std::vector<unsigned char> response;
  const int result = Approve("Qor_Approval", request, nullptr, {}, response);
  ASSERT_EQ(_putenv(("QORCATSSL_PROFILE=" + chosen).c_str()), 0);
  EXPECT_EQ(result, QORCAT_OK);
  char stored[64] = {};
  ::GetPrivateProfileStringA(kSettingsSection, kSerialNumberKey, "", stored,
                             sizeof stored, defaultProfile.c_str());
  const std::string used(request.begin() + kSerialAt,
                         request.begin() + kSerialAt + kSerialSize);
  EXPECT_EQ(std::atoi(stored), std::stoi(used) + 1) << defaultProfile;
  ::DeleteFileA(defaultProfile.c_str());
}

// A profile in a directory that does not exist yet: the DLL makes the
// directory, as the Linux build does, and the approval completes.
TEST_F(WineSuite, ProfileInAMissingDirectoryIsCreated) {
  const std::string chosen = Environment("QORCATSSL_PROFILE");
  const fs::path missing =
      fs::path(chosen).parent_path() / "missing" / "deeper";
  fs::remove_all(missing.parent_path());
  const std::string profile = (missing / "QorCatSSL.INI").string();
  ASSERT_EQ(_putenv(("QORCATSSL_PROFILE=" + profile).c_str()), 0);
  std::vector<unsigned char> request = ApprovalRequest("SERIAL01");
  std::vector<unsigned char> response;
  const int result = Approve("Qor_Approval", request, nullptr, {}, response);
  ASSERT_EQ(_putenv(("QORCATSSL_PROFILE=" + chosen).c_str()), 0);
  EXPECT_EQ(result, QORCAT_OK);
  EXPECT_TRUE(fs::exists(profile));
  fs::remove_all(missing.parent_path());
}

constexpr int kDrawsPerProcess = 1000;
constexpr DWORD kChildWaitMs = 120000;

// Draws a serial number without a conversation: an approval whose
// signature file is missing stamps its request, then fails before
// connecting. Returns the number it drew.
int DrawSerial(const QorCatDll& dll) {
  auto* approve =
      dll.As<int __cdecl(unsigned char*, int, const char*, const unsigned char*,
                         int, unsigned char*)>("Qor_Approval");
  std::vector<unsigned char> request = ApprovalRequest("SERIAL01");
  std::vector<unsigned char> response(QORCAT_RESPONSE_SIZE);
  const std::string missing = "Z:\\no\\such\\signature.bmp";
  const int result =
      approve(request.data(), static_cast<int>(request.size()), "B",
              reinterpret_cast<const unsigned char*>(missing.data()),
              static_cast<int>(missing.size()), response.data());
  EXPECT_EQ(result, QORCAT_SIGNATURE_FAILED);
  return std::stoi(std::string(request.begin() + kSerialAt,
                               request.begin() + kSerialAt + kSerialSize));
}

// Run by the next test in a second process, never on its own.
TEST_F(WineSuite, DISABLED_DrawSerialsForAnotherProcess) {
  std::ofstream out(Environment("QORCAT_TEST_SERIALS_OUT"));
  for (int i = 0; i < kDrawsPerProcess; ++i) out << DrawSerial(dll_) << "\n";
}

// Two processes drawing serial numbers from one profile at the same time
// never get the same number and skip none, even when they spell its path
// differently: the draw holds a named mutex from its read until its new
// profile has replaced the old. (Serial numbers
// wrap after 9998, far beyond the draws made here.)
TEST_F(WineSuite, SerialDrawsOfTwoProcessesNeverCollide) {
  char program[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
  const std::string childSerials =
      Environment("QORCAT_TEST_WORK") + "\\child-serials.txt";
  ::DeleteFileA(childSerials.c_str());
  ASSERT_TRUE(::SetEnvironmentVariableA("QORCAT_TEST_SERIALS_OUT",
                                        childSerials.c_str()));
  std::string command = std::string("\"") + program +
                        "\" --gtest_also_run_disabled_tests"
                        " --gtest_filter=WineSuite.DISABLED_"
                        "DrawSerialsForAnotherProcess";
  // The child names the same profile another way (a small drive letter,
  // forward slashes): both must still take the same lock.
  const std::string profile = Environment("QORCATSSL_PROFILE");
  std::string otherSpelling = profile;
  otherSpelling[0] = static_cast<char>(std::tolower(otherSpelling[0]));
  std::replace(otherSpelling.begin(), otherSpelling.end(), '\\', '/');
  ASSERT_TRUE(
      ::SetEnvironmentVariableA("QORCATSSL_PROFILE", otherSpelling.c_str()));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const bool started =
      ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &child) != 0;
  ::SetEnvironmentVariableA("QORCATSSL_PROFILE", profile.c_str());
  ASSERT_TRUE(started);
  std::set<int> serials;
  for (int i = 0; i < kDrawsPerProcess; ++i) serials.insert(DrawSerial(dll_));
  const DWORD waited = ::WaitForSingleObject(child.hProcess, kChildWaitMs);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(child.hProcess, &exitCode);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  ASSERT_EQ(exitCode, 0u);
  std::ifstream in(childSerials);
  int drawn = 0;
  for (std::string line; std::getline(in, line); ++drawn) {
    serials.insert(std::stoi(line));
  }
  EXPECT_EQ(drawn, kDrawsPerProcess);
  EXPECT_EQ(serials.size(), 2u * kDrawsPerProcess)
      << "a number was drawn twice";
  EXPECT_EQ(*serials.rbegin() - *serials.begin() + 1, 2 * kDrawsPerProcess)
      << "a number was skipped";
}

// A program that holds the profile open without sharing it for deletion
// (the POS program reading its settings, a virus scanner) only delays the
// move of the new profile over it: the draw still stores its successor.
TEST_F(WineSuite, DrawWaitsForAProgramHoldingTheProfileOpen) {
  DrawSerial(dll_);  // the profile exists from here on
  const std::string profile = Environment("QORCATSSL_PROFILE");
  const HANDLE held =
      ::CreateFileA(profile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread closer([held] {
    ::Sleep(100);
    ::CloseHandle(held);
  });
  const int drawn = DrawSerial(dll_);
  closer.join();
  EXPECT_EQ(std::stoi(StoredSerial()), drawn + 1);
}

TEST_F(WineSuite, BitmapSignatureReachesTheHostAsAnEnvelopeItOpens) {
  const fs::path signatures = Environment("QORCAT_TEST_SIGNATURES");
  const auto countImages = [&] {
    return std::distance(fs::directory_iterator(signatures),
                         fs::directory_iterator());
  };
  const auto before = countImages();
  const std::string path = Environment("QORCAT_TEST_BMP");
  const std::vector<unsigned char> pathBytes(path.begin(), path.end());
  std::vector<unsigned char> request = ApprovalRequest("WINE0001");
  std::vector<unsigned char> response;
  ASSERT_EQ(Approve("Qor_Approval", request, "B", pathBytes, response),
            QORCAT_OK);
  EXPECT_EQ(response[0], 0x02);
  // The host writes the image after the conversation ends.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (countImages() == before &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(countImages(), before + 1) << "the host opened no envelope";

  // The same bitmap from memory, through the stdcall twin.
  const std::vector<unsigned char> bitmap = ReadBytes(path);
  std::vector<unsigned char> second = ApprovalRequest("WINE0001");
  EXPECT_EQ(Approve("VB_Qor_Approval", second, "C", bitmap, response),
            QORCAT_OK);
}

TEST_F(WineSuite, BrokenOffApprovalIsReversedUnderItsOwnSerialNumber) {
  std::vector<unsigned char> request = ApprovalRequest("BREAK001");
  std::vector<unsigned char> response;
  const std::string before = StoredSerial();
  EXPECT_EQ(Approve("Qor_Approval", request, nullptr, {}, response),
            QORCAT_REVERSED);
  const std::string reversal(request.begin() + kSerialAt,
                             request.begin() + kSerialAt + kSerialSize);
  if (!before.empty()) {
    EXPECT_EQ(std::stoi(reversal), std::stoi(before) + 1);
  }
  EXPECT_EQ(std::stoi(StoredSerial()), std::stoi(reversal) + 1);
}

// With QORCAT_TRACE_DIR set, each call leaves one record in the day's file,
// written through FILE_APPEND_DATA, with the Schannel protocol named and
// the account masked.
TEST_F(WineSuite, TracedApprovalsLeaveMaskedRecords) {
  const fs::path directory =
      fs::temp_directory_path() /
      ("qorcat-wine-trace-" + std::to_string(::GetCurrentProcessId()));
  fs::remove_all(directory);
  ASSERT_EQ(_putenv(("QORCAT_TRACE_DIR=" + directory.string()).c_str()), 0);
  std::vector<unsigned char> response;
  std::vector<unsigned char> plain = ApprovalRequest("WINE0001");
  const int completed = Approve("Qor_Approval", plain, nullptr, {}, response);
  std::vector<unsigned char> broken = ApprovalRequest("BREAK001");
  const int reversed =
      Approve("VB_Qor_Approval", broken, nullptr, {}, response);
  ASSERT_EQ(_putenv("QORCAT_TRACE_DIR="), 0);
  EXPECT_EQ(completed, QORCAT_OK);
  EXPECT_EQ(reversed, QORCAT_REVERSED);

  const std::vector<unsigned char> bytes =
      ReadBytes((directory / ("qorcat-" + TodayText() + ".log")).string());
  const std::string trace(bytes.begin(), bytes.end());
  fs::remove_all(directory);
  for (const char* part :
       {"Qor_Approval port 6002\n", "VB_Qor_Approval port 6002\n", "result 0 (",
        "result 99 (", "handshake done", " TLSv1.2 ", "conversation: reversal",
        "stopped at: complete", "************1234*****"}) {
    EXPECT_NE(trace.find(part), std::string::npos) << part << "\n" << trace;
  }
  EXPECT_EQ(trace.find("9410000000001234"), std::string::npos);
  std::size_t records = 0;
  for (std::size_t at = trace.find("== end of call\n"); at != std::string::npos;
       at = trace.find("== end of call\n", at + 1)) {
    ++records;
  }
  EXPECT_EQ(records, 2u);
}

// With the journal switched on, a reversal the host refused is kept
// (sealed through DPAPI, so no key file exists) and delivered later through
// the VB_ twin, which (on 32-bit Windows) removes its one argument itself.
TEST_F(WineSuite, OwedReversalIsKeptAndDeliveredThroughTheVbTwin) {
  const fs::path directory =
      fs::path(Environment("QORCATSSL_PROFILE")).parent_path();
  std::vector<unsigned char> request = ApprovalRequest("OWED0001");
  std::vector<unsigned char> response;
  ASSERT_EQ(_putenv("QORCAT_OWED_REVERSALS=1"), 0);
  const int result = Approve("Qor_Approval", request, nullptr, {}, response);
  ASSERT_EQ(_putenv("QORCAT_OWED_REVERSALS="), 0);
  EXPECT_EQ(result, QORCAT_REVERSAL_INCOMPLETE);
  EXPECT_TRUE(notices_.texts.empty());
  const auto journal = ReadBytes((directory / "QorCatSSL.owed").string());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(directory / "keys"));
  // Owner-only: the file's access list lets not everyone in, as a file
  // the DLL writes with its directory's permissions does.
  EXPECT_FALSE(EveryoneMayOpen((directory / "QorCatSSL.owed").string()));
  EXPECT_TRUE(EveryoneMayOpen(Environment("QORCATSSL_PROFILE")));

  int stillOwed = -5;
  const MeasuredCall vb = CallMeasuringStack(
      dll_.Find("VB_QorCat_SendOwedReversals"), {Word(&stillOwed)});
  EXPECT_EQ(vb.stackDelta, 0);
  EXPECT_EQ(vb.result, QORCAT_OK);
  EXPECT_EQ(stillOwed, 0);
  const MeasuredCall plain = CallMeasuringStack(
      dll_.Find("QorCat_SendOwedReversals"), {Word(&stillOwed)});
  EXPECT_EQ(plain.stackDelta, ExpectedStackDelta(false, 1));
  EXPECT_EQ(plain.result, QORCAT_OK);
  EXPECT_TRUE(notices_.texts.empty());
}

TEST_F(WineSuite, SecureModuleApprovalCompletes) {
  const std::vector<unsigned char> payload = {'S', 'I', 'G', '-', '0', '1'};
  std::vector<unsigned char> request = ApprovalRequest("WINE0001");
  std::vector<unsigned char> response;
  EXPECT_EQ(Approve("H2_Qor_Approval", request, "P", payload, response),
            QORCAT_OK);
  std::vector<unsigned char> second = ApprovalRequest("WINE0001");
  EXPECT_EQ(Approve("VB_H2_Qor_Approval", second, nullptr, {}, response),
            QORCAT_OK);
  // A ready payload of the other kind, on the card approval port.
  std::vector<unsigned char> third = ApprovalRequest("WINE0001");
  EXPECT_EQ(Approve("VB_Qor_Approval", third, "K", payload, response),
            QORCAT_OK);
}

TEST_F(WineSuite, RuleDownloadStoresEveryRecordThroughTheToolkit) {
  const fs::path directory =
      fs::path(Environment("QORCAT_TEST_WORK")) / "rules";
  fs::create_directories(directory);
  for (const char* name : {"Qor_RuleDownload", "VB_Qor_RuleDownload"}) {
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::vector<unsigned char> request =
        RuleDownloadRequest("WINE0001", TodayText());
    std::array<unsigned char, QORCAT_COMPLETION_SIZE> completion{};
    const std::string directoryText = directory.string();
    const MeasuredCall call = CallMeasuringStack(
        dll_.Find(name),
        {Word(request.data()), Word(static_cast<int>(request.size())),
         Word(directoryText.c_str()), Word(completion.data())});
    EXPECT_EQ(call.result, QORCAT_OK) << name;
    EXPECT_EQ(call.stackDelta,
              ExpectedStackDelta(std::string(name).starts_with("VB_"), 4));
    EXPECT_EQ(completion[0], 0x02);
    EXPECT_EQ(completion[931], 0x03);
    for (const char* file :
         {"BIN_RANGES.DAT", "CARD_LIMITS.DAT", "VERSION.TXT"}) {
      EXPECT_TRUE(fs::is_regular_file(directory / file)) << name << " " << file;
    }
  }
}

}  // namespace
}  // namespace qorcat::wine

namespace qorcat::wine {
namespace {

// One argument of a Visual Basic Declare: how it is passed and its type.
struct VbArgument {
  bool byValue = false;
  std::string type;  // lower case: long, string, byte, ...
};

struct VbDeclaration {
  std::string name;
  std::vector<VbArgument> arguments;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return text;
}

// The module's two sets of declarations: "#If VBA7 Then" (VBA 7, 32-bit
// and 64-bit Office, PtrSafe) and its "#Else" (VB6 and older VBA).
enum class VbBranch { kVba7, kVb6 };

// The Declare statements (one line each) a compiler of that branch sees.
std::vector<VbDeclaration> ReadVbDeclarations(const std::string& path,
                                              VbBranch branch) {
  const std::regex declare(
      R"(Declare\s+(PtrSafe\s+)?Function\s+(\w+)\s+Lib\s+"[^"]+"\s*\((.*)\)\s+As\s+Long)",
      std::regex::icase);
  const std::regex argument(R"((ByVal|ByRef)\s+\w+\s+As\s+(\w+))",
                            std::regex::icase);
  const std::regex ifVba7(R"(^\s*#If\s+VBA7\s+Then)", std::regex::icase);
  const std::regex orElse(R"(^\s*#Else)", std::regex::icase);
  const std::regex endIf(R"(^\s*#End\s+If)", std::regex::icase);
  std::vector<VbDeclaration> declarations;
  std::ifstream file(path);
  // The branch the line is in; outside the #If both branches see it.
  bool insideIf = false;
  VbBranch in = VbBranch::kVba7;
  for (std::string line; std::getline(file, line);) {
    std::smatch match;
    if (std::regex_search(line, ifVba7)) {
      insideIf = true;
      in = VbBranch::kVba7;
    } else if (std::regex_search(line, orElse)) {
      in = VbBranch::kVb6;
    } else if (std::regex_search(line, endIf)) {
      insideIf = false;
    }
    if (insideIf && in != branch) continue;
    if (!std::regex_search(line, match, declare)) continue;
    // PtrSafe: required by VBA 7 on 64-bit Office, a syntax error in VB6.
    EXPECT_EQ(match[1].matched, branch == VbBranch::kVba7) << line;
    VbDeclaration declaration{match[2].str(), {}};
    const std::string list = match[3].str();
    for (std::sregex_iterator it(list.begin(), list.end(), argument), end;
         it != end; ++it) {
      declaration.arguments.push_back(
          {Lower((*it)[1].str()) == "byval", Lower((*it)[2].str())});
    }
    declarations.push_back(declaration);
  }
  return declarations;
}

// One call of the declaration's export with the words VB passes.
void CallAsVbDeclares(const QorCatDll& dll, const VbDeclaration& declaration) {
  std::vector<unsigned char> buffer(QORCAT_RESPONSE_SIZE * 8, 0);
  const char emptyText[] = "";
  int count = 0;
  void* function = dll.Find(declaration.name);
  ASSERT_NE(function, nullptr);
  std::vector<std::uintptr_t> words;
  for (const VbArgument& argument : declaration.arguments) {
    if (!argument.byValue) {
      words.push_back(argument.type == "long" ? Word(&count)
                                              : Word(buffer.data()));
    } else {
      words.push_back(argument.type == "string" ? Word(emptyText) : Word(0));
    }
  }
  const MeasuredCall call = CallMeasuringStack(function, words);
  EXPECT_EQ(call.stackDelta, 0);
  if (declaration.name != "VB_QorCat_SendOwedReversals") {
    // Refused arguments (or, for the setup, no card reader here).
    EXPECT_TRUE(call.result == QORCAT_BAD_REQUEST ||
                call.result == QORCAT_BAD_ARGUMENT ||
                call.result == QORCAT_READER_FAILED)
        << call.result;
  }
}

// Each VB_ export called with the words VB pushes for the module's
// declaration: ByRef anything and ByVal String a pointer, ByVal Long the
// value (ByVal LongPtr a pointer-sized zero). Zero lengths and sizes keep
// every call short of a conversation. On 32-bit Windows a stdcall callee
// removes the bytes its own signature has; a stack that is not back where
// it was means the declaration pushes a different count. 32-bit Windows
// runs both branches (VB6, and VBA 7 in 32-bit Office); x64 only VBA 7.
TEST_F(WineSuite, VbModuleDeclarationsMatchEachTwinsStack) {
#if defined(_WIN64)
  const VbBranch branches[] = {VbBranch::kVba7};
#else
  const VbBranch branches[] = {VbBranch::kVba7, VbBranch::kVb6};
#endif
  for (const VbBranch branch : branches) {
    SCOPED_TRACE(branch == VbBranch::kVba7 ? "VBA7" : "VB6");
    const std::vector<VbDeclaration> declarations =
        ReadVbDeclarations(Environment("QORCAT_TEST_VB_MODULE"), branch);
    ASSERT_EQ(declarations.size(), 9u);
    for (const VbDeclaration& declaration : declarations) {
      SCOPED_TRACE(declaration.name);
      CallAsVbDeclares(dll_, declaration);
    }
  }
}

}  // namespace
}  // namespace qorcat::wine
