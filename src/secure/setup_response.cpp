#include "secure/setup_response.h"

#include <span>
#include <string_view>

#include "approval/data_field.h"
#include "secure/text_field.h"

namespace qorcat::secure {

UpdateFields ExtractUpdateFields(const SetupResponseBuffer& response) {
  const std::string_view text = TextIn(std::span(
      reinterpret_cast<const char*>(response.data()), response.size()));
  UpdateFields fields;
  CopyTextCut(approval::FieldOfText(text, 3), fields.field3);
  CopyTextCut(approval::FieldOfText(text, 4), fields.field4);
  CopyTextCut(approval::FieldOfText(text, 5), fields.field5);
  CopyTextCut(approval::FieldOfText(text, 6), fields.field6);
  return fields;
}

}  // namespace qorcat::secure
