/*
 * Turns a rule file into gzip bytes and then into base64 text. GzipStored writes the fixed gzip
 * header, then the content as one or more stored (uncompressed) deflate blocks, then the gzip
 * trailer of CRC-32 and size. The CRC comes from a 256-entry table that is built at compile time.
 * Base64 stands alone and is applied by the caller to GzipStored's output.
 */
#include "host-sim/rule_encoding.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace qorcat::hostsim {
namespace {

// The gzip header: magic, deflate, no flags, no time, no extra flags,
// "unknown" operating system.
constexpr std::array<std::uint8_t, 10> kGzipHeader = {
    0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
// A stored deflate block holds at most this many bytes.
constexpr std::size_t kStoredBlockMax = 65535;
// The reflected form of the CRC-32 polynomial that gzip uses, so bits are shifted out from the low
// end.
constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320u;

// Entry i is the register after byte i has been shifted through eight bit steps, so Crc32 can then
// handle a whole byte per lookup.
constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) != 0 ? (crc >> 1) ^ kCrc32Polynomial : crc >> 1;
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // Starting at all ones and inverting at the end is the gzip CRC-32 convention, and empty input
  // gives 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    crc = kCrc32Table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

// Writes the low `bytes` bytes of value, lowest first, and drops the higher ones.
void AppendLittleEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace

Bytes GzipStored(std::span<const std::uint8_t> content) {
  Bytes out(kGzipHeader.begin(), kGzipHeader.end());
  std::size_t at = 0;
  // A do-while, so empty content still gets one final stored block of length 0; 70000 bytes become
  // blocks of 65535 and 4465, with only the second marked final.
  do {
    const std::size_t size = std::min(kStoredBlockMax, content.size() - at);
    const bool last = at + size == content.size();
    out.push_back(last ? 0x01 : 0x00);  // BFINAL, BTYPE 00 (stored)
    AppendLittleEndian(out, static_cast<std::uint32_t>(size), 2);
    // NLEN is the one's complement of LEN, which a reader checks against LEN.
    AppendLittleEndian(out, static_cast<std::uint32_t>(~size & 0xFFFFu), 2);
    out.insert(out.end(), content.begin() + at, content.begin() + at + size);
    at += size;
  } while (at < content.size());
  AppendLittleEndian(out, Crc32(content), 4);
  // ISIZE is the size modulo 2^32, which the cast gives.
  AppendLittleEndian(out, static_cast<std::uint32_t>(content.size()), 4);
  return out;
}

std::string Base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  // Each 3-byte group becomes 4 characters; a last group of 1 byte gives 2 characters and "==",
  // and a group of 2 gives 3 characters and "=".
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(bytes[at + 1]) << 8;
    if (left > 2) group |= bytes[at + 2];
    text.push_back(kAlphabet[(group >> 18) & 0x3F]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    text.push_back(left > 2 ? kAlphabet[group & 0x3F] : '=');
  }
  return text;
}

}  // namespace qorcat::hostsim
