/*
 * Turns each block the host sends into stored files and completion progress. Process first checks
 * for the end-of-data signal, and otherwise HandleBlock splits the block text into reply code, tag
 * and record. Each block overwrites progress_ and lastBlock_, and BuildCompletion reads only
 * progress_. The directory with its separator is built once here and passed to the writer for
 * every record.
 */
#include "rules/rule_block_processor.h"

#include <algorithm>

#include "rules/data_block.h"

namespace qorcat::rules {
namespace {

// Fifteen spaces, one per character of the completion message's block tag field.
constexpr std::string_view kFailedBlockTag = "               ";
static_assert(kFailedBlockTag.size() == kBlockTagSize);

}  // namespace

RuleBlockProcessor::RuleBlockProcessor(std::span<const std::uint8_t> request,
                                       std::string_view directory,
                                       RecordWriter writer)
    : request_(request), layout_(RecordLayoutFor(request)), writer_(writer) {
  // The caller's directory with one separator appended, as the toolkit
  // takes it.
  directorySize_ = std::min(directory.size(), kMaxPathText - 1);
  // With a 300-character directory, 258 characters are kept and the separator makes 259, so the
  // zero still fits in the 260-byte buffer.
  std::copy_n(directory.begin(), directorySize_, directory_.begin());
  directory_[directorySize_++] = kDirectorySeparator;
}

BlockOutcome RuleBlockProcessor::Process(
    std::span<const std::uint8_t> received) {
  // The end-of-data block leaves progress_ and lastBlock_ untouched.
  if (IsEndOfData(received)) return BlockOutcome::kEndOfData;
  return HandleBlock(BlockText(received)) ? BlockOutcome::kHandled
                                          : BlockOutcome::kNotStored;
}

void RuleBlockProcessor::BuildCompletion(const platform::LocalDateTime& now,
                                         CompletionBuffer buffer) const {
  BuildCompletionMessage(request_, progress_, now, buffer);
}

// Stores the block's record, or notes the failed block. False when a
// record could not be stored.
bool RuleBlockProcessor::HandleBlock(std::string_view text) {
  const std::string_view replyCode = SubString(text, kReplyCodeSubString);
  progress_.lastReplyCode.Assign(replyCode);
  // Reset first so a failed block keeps no file name from an earlier record.
  lastBlock_ = {replyCode, {}, 0, false};
  // Any reply code other than "0000" counts as failed but still lets the download go on, and it
  // blanks the names gathered so far.
  if (replyCode != kRecordReplyCode) {
    progress_.lastBlockTag.Assign(kFailedBlockTag);
    progress_.names.Fill(' ');
    return true;
  }
  progress_.lastBlockTag.Assign(SubString(text, kBlockTagSubString));
  const RuleRecord record =
      ReadRecord(SubString(text, kRecordSubString), layout_);
  progress_.names.Append(record.name);
  lastBlock_ = {replyCode, TrimTrailingSpace(record.name), record.data.size(),
                true};
  // Only a negative writer result counts as not stored, and the name loses its trailing padding
  // only here.
  return writer_({directory_.data(), directorySize_}, record.data,
                 TrimTrailingSpace(record.name)) >= 0;
}

}  // namespace qorcat::rules
