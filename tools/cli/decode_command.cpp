// qorcat decode: the annotated view of host messages kept in a file, with
// the account masked as the host simulator shows it.
#include <cstdio>
#include <string>

#include "commands.h"
#include "common/command_line.h"
#include "common/message_file.h"
#include "exit_status.h"
#include "framing/message_annotation.h"

namespace qorcat::cli {

// Parses the single FILE operand, reads the file, prints a header line and then each annotation
// line, and finally judges the same bytes a second time to choose the exit status.
int RunDecodeCommand(std::span<char* const> args) {
  std::string path;
  const tools::Operand operands[] = {
      {"FILE",
       "raw bytes, or hex text (pairs of hex digits; spaces, line "
       "breaks and 0x allowed between them)",
       [&path](std::string_view value) {
         path = value;
         return std::string();
       }}};
  const tools::CommandLine line{
      "qorcat decode",
      "Annotates the host messages in FILE: every frame field named, the\n"
      "length digits, ETX and CRC checked, the account masked.",
      {},
      operands,
      "exit status: 0 every check right, 1 a check failed, 2 the command\n"
      "line broke a rule or FILE cannot be read or is empty.\n"};
  // When the parse result calls for stopping, that status is returned at once and the file is
  // never read.
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, args))) {
    return *status;
  }
  std::string rule;
  const auto file = tools::ReadMessageFile(path, rule);
  // ReadMessageFile fills rule with its reason when it fails; an unreadable file and an empty one
  // both go out through RefuseUsage, which the usage text documents as status 2.
  if (!file) return tools::RefuseUsage(line.program, "FILE " + path, rule);
  if (file->bytes.empty()) {
    return tools::RefuseUsage(line.program, "FILE " + path, "is empty");
  }
  // For example, "msgs.hex: hex text of 120 bytes" for hex input, or "msgs.bin: 120 bytes" for raw
  // input.
  std::printf("%s: %s%zu bytes\n", tools::Shown(path).c_str(),
              file->hexText ? "hex text of " : "", file->bytes.size());
  for (const std::string& text : framing::AnnotateStream(file->bytes)) {
    std::printf("%s\n", text.c_str());
  }
  // ReportsFailedCheck checks the bytes afresh, so the exit status does not depend on the text
  // printed above.
  return framing::ReportsFailedCheck(file->bytes) ? kExitFailed : kExitDone;
}

}  // namespace qorcat::cli
