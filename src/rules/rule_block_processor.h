// What a rule download does with the bytes the host sends, apart from the
// connection: each block read is handed to Process, which stores the record
// it carries and keeps the progress the completion message reports; the
// completion message is then built from that progress and the time given.
// The conversation and the fuzz target run this same code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/local_date_time.h"
#include "rules/completion_message.h"
#include "rules/download_progress.h"
#include "rules/rule_download_layout.h"
#include "rules/write_rule_file.h"

namespace qorcat::rules {

enum class BlockOutcome {
  kEndOfData,  // the host signalled the end of the data
  kHandled,    // the record was stored, or the failed block noted
  kNotStored,  // the writer could not store the block's record
};

// What the latest block carried, for the trace: its reply code and, when
// it carried a record, the record's file name and data size (never the
// data). The views point into the block handed to Process.
struct BlockSummary {
  std::string_view replyCode;
  std::string_view fileName;
  std::size_t dataSize = 0;
  bool carriedRecord = false;
};

class RuleBlockProcessor {
 public:
  // request is complete and at least framing::kMinRequestLength long; its
  // byte kRecordFormOffset chooses the record form. directory holds at most
  // kMaxPathText - 1 characters (one separator is appended to it); writer
  // is not null. request must outlive the processor.
  RuleBlockProcessor(std::span<const std::uint8_t> request,
                     std::string_view directory, RecordWriter writer);

  // Handles one block as read, at most kBlockSize bytes.
  BlockOutcome Process(std::span<const std::uint8_t> received);

  // The latest block handled, as long as its bytes are unchanged.
  const BlockSummary& LastBlock() const { return lastBlock_; }

  // The completion message of the blocks handled so far, dated now, in the
  // zero-filled buffer.
  void BuildCompletion(const platform::LocalDateTime& now,
                       CompletionBuffer buffer) const;

 private:
  bool HandleBlock(std::string_view text);

  std::span<const std::uint8_t> request_;
  const RecordLayout& layout_;
  std::array<char, kPathBufferSize> directory_{};
  std::size_t directorySize_ = 0;
  RecordWriter writer_;
  DownloadProgress progress_;
  BlockSummary lastBlock_;
};

}  // namespace qorcat::rules
