/*
 * Writes the 81-character signature header field by field through a bounded writer. The account,
 * terminal text and serial number come from the stamped request, and the date comes from the
 * caller. The serial piece is built once and written twice.
 */
#include "approval/signature_header.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "approval/account_text.h"
#include "framing/bounded_writer.h"
#include "framing/data_field.h"
#include "framing/message_layout.h"
#include "framing/text_up_to_zero.h"

namespace qorcat::approval {
namespace {

// These are the field widths in header order: 20+16+12+6+12+15 = 81, the header size.
constexpr std::size_t kAccountWidth = 20;
constexpr std::size_t kTerminalWidth = 16;
constexpr std::size_t kTerminalShown = 8;
constexpr std::size_t kTerminalSource = 10;
constexpr std::size_t kSerialWidth = 12;
constexpr std::size_t kAmountWidth = 12;
constexpr std::size_t kSecondSerialWidth = 15;

// "%10.10s" of the text at offset 3, of which the first 8 characters.
std::string_view TerminalPiece(std::span<const std::uint8_t> request,
                               std::array<char, kTerminalSource>& storage) {
  const std::string_view text = framing::TextUpToZero(
      request, framing::kTerminalIdOffset, kTerminalSource);
  storage.fill(' ');
  // The text is right-aligned in the space-filled storage; TextUpToZero is limited to 10
  // characters, so the copy fits.
  std::copy(text.begin(), text.end(),
            storage.end() - static_cast<std::ptrdiff_t>(text.size()));
  // For example, "1234" becomes "      1234", and the first 8 characters, "      12", are
  // returned.
  return {storage.data(), kTerminalShown};
}

// "00" and "%4.4s" of the serial number at offsets 28-31.
std::string_view SerialPiece(
    std::span<const std::uint8_t> request,
    std::array<char, 2 + framing::kSerialSize>& storage) {
  const std::string_view serial = framing::TextUpToZero(
      request, framing::kSerialOffset, framing::kSerialSize);
  // Assigning two values sets the first two characters and zero-fills the rest.
  storage = {'0', '0'};
  std::copy(serial.begin(), serial.end(), storage.begin() + 2);
  // A serial cut short by an earlier zero byte gives a shorter piece, which Padded fills out with
  // spaces.
  return {storage.data(), 2 + serial.size()};
}

}  // namespace

SignatureHeader ComposeSignatureHeader(std::span<const std::uint8_t> request,
                                       const DateText& date) {
  SignatureHeader header{};
  framing::BoundedWriter<char> writer{
      std::span(header).first<kSignatureHeaderSize>()};
  // The pieces are views into these arrays, so both must outlive every write below.
  std::array<char, kTerminalSource> terminal{};
  std::array<char, 2 + framing::kSerialSize> serial{};
  const std::string_view serialPiece = SerialPiece(request, serial);

  writer.Padded(HeaderAccountText(framing::DataField(request, 3)),
                kAccountWidth);
  writer.Padded(TerminalPiece(request, terminal), kTerminalWidth);
  writer.Padded(serialPiece, kSerialWidth);
  writer.Padded(date.view(), date.view().size());
  // For example, "5000" becomes "000000005000".
  writer.RightAligned(framing::DataField(request, 5), kAmountWidth, '0');
  writer.Padded(serialPiece, kSecondSerialWidth);
  // The last element, past the writer's 81, stays zero from the value-initialization and ends the
  // text.
  return header;
}

}  // namespace qorcat::approval
