#include "secure/setup_response.h"

#include <span>
#include <string_view>

#include "framing/data_field.h"
#include "framing/text_up_to_zero.h"
#include "secure/text_field.h"

namespace qorcat::secure {

UpdateFields ExtractUpdateFields(const SetupResponseBuffer& response) {
  const std::string_view text =
      framing::TextUpToZero(std::span<const std::uint8_t>(response));
  UpdateFields fields;
  CopyTextCut(framing::FieldOfText(text, 3), fields.field3);
  CopyTextCut(framing::FieldOfText(text, 4), fields.field4);
  CopyTextCut(framing::FieldOfText(text, 5), fields.field5);
  CopyTextCut(framing::FieldOfText(text, 6), fields.field6);
  return fields;
}

}  // namespace qorcat::secure
