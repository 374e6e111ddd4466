#include "runtime/cp852.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace runtime {

namespace {

// Bytes 0x80..0xFF.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,  // 80
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,  // 88
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,  // 90
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,  // A0
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,  // B0
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,  // D0
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,  // E0
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,  // E8
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,  // F8
};

// Bytes 0x80..0xFF, in the same order.
constexpr std::string_view kHighAscii =
    "CueaauccleOoiZAC"
    "ELlooLlSsOUTtLxc"
    "aiouAaZzEe-zCs<>"
    "###|+AAES+|++Zz+"
    "++++-+Aa+++++-+*"
    "dDDEdNIIe++##TU#"
    "OsONnnSsRUrUyYt'"
    "-\",^^S/,o\".uRr# ";
static_assert(kHighAscii.size() == 128);

// Unicode -> byte for the upper half, sorted by character for a binary search.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 128> makeReverse() {
  std::array<std::pair<char32_t, std::uint8_t>, 128> r{};
  for (std::size_t i = 0; i < 128; ++i) r[i] = {kHigh[i], static_cast<std::uint8_t>(0x80 + i)};
  std::sort(r.begin(), r.end());
  return r;
}
constexpr auto kReverse = makeReverse();

}  // namespace

// The lead byte carries the top bits and each following byte six more: U+0141 becomes C5 81,
// U+2591 becomes E2 96 91.
void appendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

char32_t cp852ToUnicode(std::uint8_t byte) {
  return byte < 0x80 ? byte : kHigh[byte - 0x80u];
}

std::optional<std::uint8_t> unicodeToCp852(char32_t ch) {
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  // Stored bytes start at 0x80, so pairing ch with 0 sorts just before its own entry and the
  // search lands on it if it exists.
  const auto it =
      std::lower_bound(kReverse.begin(), kReverse.end(), std::pair{ch, std::uint8_t{0}});
  if (it == kReverse.end() || it->first != ch) return std::nullopt;
  return it->second;
}

char cp852ToAscii(std::uint8_t byte) {
  if (byte >= 0x80) return kHighAscii[byte - 0x80u];
  if (byte < 0x20 || byte == 0x7F) return '?';
  return static_cast<char>(byte);
}

std::string utf8ToCp852(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Unsigned, because a plain char may be negative and would then pass the ASCII test below.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t ch = 0;
    if (lead < 0x80) {
      length = 1;
      ch = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      ch = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      ch = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      ch = lead & 0x07u;
    }
    // Length stays 0 for a byte that cannot start a character; the bounds test keeps the loop from
    // reading past a truncated sequence.
    bool ok = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      // For C5 82 this gives (5 << 6) | 2 = 0x142, which is byte 0x88.
      ch = (ch << 6) | (next & 0x3Fu);
    }
    if (!ok) {
      out += '?';
      // Only one byte is skipped, so a valid character right after a broken lead survives: C5 41
      // gives "?A".
      ++i;
      continue;
    }
    const auto byte = unicodeToCp852(ch);
    out += byte ? static_cast<char>(*byte) : '?';
    i += length;
  }
  return out;
}

std::string cp852ToUtf8(std::string_view bytes) {
  std::string out;
  // Only an estimate: accented letters take two bytes, but line-drawing characters take three and
  // may make the string grow.
  out.reserve(bytes.size() * 2);
  for (const char b : bytes) appendUtf8(out, cp852ToUnicode(static_cast<std::uint8_t>(b)));
  return out;
}

}  // namespace runtime
