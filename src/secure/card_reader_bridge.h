// The two steps the setup takes with the card-reader library. Each loads
// the library, calls one entry point and releases it again, so nothing the
// library keeps in memory lives from one step to the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "secure/card_reader_interface.h"

namespace qorcat::secure {

// The reader identifier made from firstId: its first 10 characters,
// left-aligned and padded with spaces to exactly 10, in a zero-filled
// buffer.
ReaderIdBuffer MakeReaderId(std::string_view firstId);

// Which card-reader library the setup loads: the file named by the
// installation (a full path), or the library's file name, searched for.
struct ReaderLibrary {
  std::string file;
  // The file that was loaded, once the read step has loaded it.
  std::string loadedFrom;
};

// The reader library of an installation whose CardReaderLibrary setting
// is configured (empty: the file name, searched for); nothing, after a
// notice, when the setting is not a full path.
std::optional<ReaderLibrary> ReaderLibraryFor(std::string_view configured);

// Read step: MsrGetInfo fills info (zero-filled here first) for the reader
// identifier made from firstId; whatever it returns, the setup goes on
// with whatever text info then holds. QORCAT_OK, or QORCAT_READER_FAILED
// after a notice when the library or MsrGetInfo is missing.
int ReadReaderInfo(ReaderLibrary& library, std::string_view firstId,
                   ReaderInfoBuffer& info);

// The reader information text MsrGetInfo left in info.
std::string_view ReaderInfoText(const ReaderInfoBuffer& info);

// Update step: MsrInfoUpdate receives fields 3, 4 and 5, the reader
// identifier made from firstId, field 6 and the update mode. QORCAT_OK
// when it returns 0, QORCAT_READER_UPDATE_FAILED for any other value, or
// QORCAT_READER_FAILED after a notice when the library or MsrInfoUpdate is
// missing.
int UpdateReader(const ReaderLibrary& library, std::string_view firstId,
                 const UpdateFields& fields);

}  // namespace qorcat::secure
