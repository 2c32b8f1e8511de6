// Works on a journal of owed reversals from a process of its own, for the
// tests that kill a process or run two at once.
// Usage:
//   owed_journal_helper append JOURNAL KEY
//       appends records in a loop until killed, printing each record's
//       number on its own line once Append has returned
//   owed_journal_helper send
//       calls QorCat_SendOwedReversals once (the profile from
//       QORCATSSL_PROFILE) and prints "RESULT STILLOWED"
#include <cstdio>
#include <cstring>
#include <string>

#include "approval/owed/owed_journal.h"
#include "qorcatssl.h"

namespace {

// A reversal as the library builds one; the account is not what the test
// looks for, only that every record stays whole.
std::string Message(int number) {
  return "\x02\x01\x92TERM0001N                " +
         std::to_string(1000 + number) +
         "R2      R2\x1C"
         "D1\x1C"
         "0001\x1C"
         "9411000000001234\x1C"
         "\x03";
}

int Append(const char* journalPath, const char* keyPath) {
  for (int number = 1;; ++number) {
    const qorcat::approval::OwedJournal journal({journalPath, keyPath});
    const qorcat::approval::OwedReversal reversal{
        0,      1700000000, 6002,       std::to_string(1000 + number),
        "0001", "D1",       "127.0.0.1"};
    if (!journal.Append(reversal, Message(number))) return 1;
    std::printf("%d\n", number);
    std::fflush(stdout);
  }
}

int Send() {
  int stillOwed = -2;
  const int result = QorCat_SendOwedReversals(&stillOwed);
  std::printf("%d %d\n", result, stillOwed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "append") == 0) {
    return Append(argv[2], argv[3]);
  }
  if (argc == 2 && std::strcmp(argv[1], "send") == 0) return Send();
  return 2;
}
