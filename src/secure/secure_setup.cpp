#include "secure/secure_setup.h"

#include <span>

#include "config/library_config.h"
#include "framing/text_up_to_zero.h"
#include "qorcatssl.h"
#include "secure/card_reader_bridge.h"
#include "secure/secure_texts.h"
#include "secure/text_field.h"

namespace qorcat::secure {

int SetupExchange(const transport::TransactionDialog& dialog,
                  const SetupRoute& route, const SetupTexts& texts,
                  SetupResponseBuffer& response) {
  SetupRequestBuffer request{};
  const std::size_t length = BuildSetupRequest(texts, request);
  return dialog.HostExchange(
      route.hostAddress, route.port, std::span(request).first(length), {},
      std::span(response).first<transport::kResponseSize>());
}

int SecureSetupVia(const SetupRoute& route, const char* firstId,
                   const char* secondId,
                   const transport::ExchangeSettings& settings) {
  const std::string_view first =
      framing::TextUpToZero(firstId, kIdentifierWidth);
  const std::string_view second =
      framing::TextUpToZero(secondId, kIdentifierWidth);
  const transport::TransactionDialog dialog(settings);

  ReaderInfoBuffer info{};
  if (ReadReaderInfo(first, info) != QORCAT_OK) return QORCAT_READER_FAILED;

  SetupResponseBuffer response{};
  const SetupTexts texts{first,
                         second,
                         kCompanyText,
                         ReaderInfoText(info),
                         config::kModuleVersion,
                         config::kLibraryVersion};
  if (SetupExchange(dialog, route, texts, response) != QORCAT_OK) {
    return QORCAT_SETUP_EXCHANGE_FAILED;
  }
  return UpdateReader(first, ExtractUpdateFields(response));
}

int SecureSetup(const char* firstId, const char* secondId) {
  return SecureSetupVia({config::kHostAddress, config::kSecureModulePort},
                        firstId, secondId,
                        transport::DefaultExchangeSettings());
}

}  // namespace qorcat::secure
