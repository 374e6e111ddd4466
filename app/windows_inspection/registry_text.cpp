/*
 * Turns raw registry bytes into text and converts between UTF-16 and UTF-8. Value data is first
 * gathered into 16-bit units, cut at its NULs and then converted, while the other direction
 * decodes one UTF-8 sequence at a time. Malformed input never stops a conversion: it becomes
 * U+FFFD. The functions keep no state between calls.
 */
#include "windows_inspection/registry_text.hpp"

#include <cstddef>

#include "runtime/cp852.hpp"

namespace windows_inspection {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::u16string unitsOf(std::span<const std::uint8_t> data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  // Testing i + 1 keeps an odd last byte out and holds for empty data too. Low byte first: 41 00
  // gives 0x0041.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  return units;
}

// U+1F600 less 0x10000 is 0xF600: its top bits 0x3D give D83D, its low ten 0x200 give DE00. A
// surrogate passed as `ch` would go out as it is; utf8Sequence refuses those.
void appendUtf16(std::u16string& out, char32_t ch) {
  if (ch >= 0x10000) {
    ch -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (ch >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (ch & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(ch));
  }
}

// The length of a well-formed UTF-8 sequence starting `text` and its character, or 0.
std::size_t utf8Sequence(std::string_view text, char32_t& ch) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // Needs a non-empty `text`, which the loop in utf8ToUtf16 ensures.
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ch = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, ch = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, ch = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, ch = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    ch = ch << 6 | (byte(i) & 0x3Fu);
  }
  // `min` refuses overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 would give the
  // surrogate D800.
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      const char32_t high = char32_t{unit} - 0xD800u;
      const char32_t low = char32_t{text[i + 1]} - 0xDC00u;
      runtime::appendUtf8(out, 0x10000u + (high << 10) + low);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      runtime::appendUtf8(out, kReplacement);
    } else {
      runtime::appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t ch = 0;
    std::size_t length = utf8Sequence(text, ch);
    if (length == 0) {
      ch = kReplacement;
      // Skipping a single byte keeps the loop moving and resumes at the next possible lead: a
      // cut-off E2 82 gives two U+FFFD.
      length = 1;
    }
    appendUtf16(out, ch);
    text.remove_prefix(length);
  }
  return out;
}

std::optional<std::string> registryString(std::uint32_t type, std::span<const std::uint8_t> data) {
  if (type != kRegSz && type != kRegExpandSz) return std::nullopt;
  const std::u16string units = unitsOf(data);
  // Without a NUL, find gives npos and substr keeps the whole text.
  return utf16ToUtf8(std::u16string_view(units).substr(0, units.find(u'\0')));
}

std::vector<std::string> registryStrings(std::uint32_t type, std::span<const std::uint8_t> data) {
  if (type == kRegSz || type == kRegExpandSz) {
    std::string text = registryString(type, data).value_or("");
    if (text.empty()) return {};
    return {std::move(text)};
  }
  if (type != kRegMultiSz) return {};
  const std::u16string units = unitsOf(data);
  std::vector<std::string> strings;
  // "A", NUL, "B", NUL, NUL gives A and B, then stops at begin 4, where end equals begin. After an
  // unterminated last string, begin passes the size and ends the loop.
  for (std::size_t begin = 0; begin < units.size();) {
    std::size_t end = units.find(u'\0', begin);
    if (end == std::u16string::npos) end = units.size();  // the last one without its NUL
    if (end == begin) break;
    strings.push_back(utf16ToUtf8(std::u16string_view(units).substr(begin, end - begin)));
    begin = end + 1;
  }
  return strings;
}

}  // namespace windows_inspection
