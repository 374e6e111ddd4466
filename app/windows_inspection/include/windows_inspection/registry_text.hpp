#pragma once
// Text as the Windows registry and SetupAPI hand it over: UTF-16LE bytes of a value's data,
// with or without the terminating NUL (a program may store a REG_SZ without it, and readers are
// told to expect that), and REG_MULTI_SZ lists of NUL-terminated strings ending in an empty one.
//
//   utf16ToUtf8(text)             UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
//   utf8ToUtf16(text)             UTF-8 to UTF-16; broken UTF-8 becomes U+FFFD.
//   registryString(type, data)    a REG_SZ or REG_EXPAND_SZ value's text, cut at its first
//                                 NUL; an odd last byte is dropped. nullopt for other types.
//   registryStrings(type, data)   a REG_MULTI_SZ value's strings, up to the first empty one;
//                                 a REG_SZ value as a list of one. Empty for other types.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace windows_inspection {

// The value types the registry documents (winnt.h's numbers).
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);

std::optional<std::string> registryString(std::uint32_t type, std::span<const std::uint8_t> data);
std::vector<std::string> registryStrings(std::uint32_t type, std::span<const std::uint8_t> data);

}  // namespace windows_inspection
