// The requests the Windows test programs send: built the same way on both
// platforms, so a Linux and a Windows run of the same calls put the same
// bytes on the wire.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorcat::wine {

// A card sale (transaction code D1) from terminal: account and amount in
// data fields 3 and 5.
std::vector<unsigned char> ApprovalRequest(std::string_view terminal);

// A rule download request (code RULE) with the given date (YYYYMMDD).
std::vector<unsigned char> RuleDownloadRequest(std::string_view terminal,
                                               std::string_view date);

// Today's local date as YYYYMMDD.
std::string TodayText();

// The whole file, empty when it cannot be read.
std::vector<unsigned char> ReadBytes(const std::string& path);

}  // namespace qorcat::wine
