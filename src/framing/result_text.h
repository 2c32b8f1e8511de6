// A short English text for each result the exports return, for notices,
// traces, the tools and QorCat_ResultText. UTF-8, one line, no final stop.
#pragma once

#include <string_view>

namespace qorcat::framing {

// "unknown result" for a value no export returns.
std::string_view ResultText(int result);

}  // namespace qorcat::framing
