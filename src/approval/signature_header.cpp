#include "approval/signature_header.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "approval/data_field.h"
#include "approval/message_layout.h"

namespace qorcat::approval {
namespace {

constexpr std::size_t kAccountWidth = 20;
constexpr std::size_t kTerminalWidth = 16;
constexpr std::size_t kTerminalShown = 8;
constexpr std::size_t kTerminalSource = 10;
constexpr std::size_t kSerialWidth = 12;
constexpr std::size_t kAmountWidth = 12;
constexpr std::size_t kSecondSerialWidth = 15;

// Writes the header piece by piece, each into a place of fixed width.
class HeaderWriter {
 public:
  explicit HeaderWriter(SignatureHeader& header) : header_(header) {
    header_.fill(' ');
    header_[kSignatureHeaderLength] = '\0';
  }

  // text cut to width, then spaces.
  void Left(std::string_view text, std::size_t width) {
    const std::size_t n = std::min(text.size(), width);
    std::copy_n(text.begin(), n, header_.begin() + Cursor());
    cursor_ += width;
  }

  // text cut to width, padded on the left with pad.
  void Right(std::string_view text, std::size_t width, char pad) {
    const std::size_t n = std::min(text.size(), width);
    std::fill_n(header_.begin() + Cursor(), width - n, pad);
    std::copy_n(text.begin(), n, header_.begin() + Cursor() + (width - n));
    cursor_ += width;
  }

 private:
  std::ptrdiff_t Cursor() const { return static_cast<std::ptrdiff_t>(cursor_); }
  SignatureHeader& header_;
  std::size_t cursor_ = 0;
};

// The request's text at offset, up to the first zero byte, at most max
// characters.
std::string_view TextAt(std::span<const std::uint8_t> request,
                        std::size_t offset, std::size_t max) {
  const auto piece = request.subspan(offset, max);
  const auto zero = std::find(piece.begin(), piece.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(piece.data()),
          static_cast<std::size_t>(zero - piece.begin())};
}

// "%10.10s" of the text at offset 3, of which the first 8 characters.
std::string_view TerminalPiece(std::span<const std::uint8_t> request,
                               std::array<char, kTerminalSource>& storage) {
  const std::string_view text =
      TextAt(request, kTerminalIdOffset, kTerminalSource);
  storage.fill(' ');
  std::copy(text.begin(), text.end(),
            storage.end() - static_cast<std::ptrdiff_t>(text.size()));
  return {storage.data(), kTerminalShown};
}

// "00" and "%4.4s" of the serial number at offsets 28-31.
std::string_view SerialPiece(std::span<const std::uint8_t> request,
                             std::array<char, 2 + kSerialSize>& storage) {
  const std::string_view serial = TextAt(request, kSerialOffset, kSerialSize);
  storage = {'0', '0'};
  std::copy(serial.begin(), serial.end(), storage.begin() + 2);
  return {storage.data(), 2 + serial.size()};
}

}  // namespace

SignatureHeader ComposeSignatureHeader(std::span<const std::uint8_t> request,
                                       const DateText& date) {
  SignatureHeader header{};
  HeaderWriter writer(header);
  std::array<char, kTerminalSource> terminal{};
  std::array<char, 2 + kSerialSize> serial{};
  const std::string_view serialPiece = SerialPiece(request, serial);

  writer.Left(HeaderAccountText(DataField(request, 3)), kAccountWidth);
  writer.Left(TerminalPiece(request, terminal), kTerminalWidth);
  writer.Left(serialPiece, kSerialWidth);
  writer.Left(date.view(), date.view().size());
  writer.Right(DataField(request, 5), kAmountWidth, '0');
  writer.Left(serialPiece, kSecondSerialWidth);
  return header;
}

}  // namespace qorcat::approval
