// What a rule download has gathered from the blocks so far, reported back
// to the host in the completion message. Fixed-size: the state is the same
// after ten blocks or ten thousand.
#pragma once

#include "rules/bounded_text.h"
#include "rules/rule_download_layout.h"

namespace qorcat::rules {

struct DownloadProgress {
  // Sub-string 1 of the latest block, as far as its field holds it.
  BoundedText<kReplyCodeSize> lastReplyCode;
  // Sub-string 3 of the latest block that carried a record; spaces after a
  // failed block.
  BoundedText<kBlockTagSize> lastBlockTag;
  // The stored records' file names as received (padding kept), in arrival
  // order, cut where the field ends; all spaces after a failed block.
  BoundedText<kNamesSize> names;
};

}  // namespace qorcat::rules
