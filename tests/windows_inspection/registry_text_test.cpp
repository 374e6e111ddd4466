#include "windows_inspection/registry_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows_inspection/registry_bytes.hpp"

namespace windows_inspection {
namespace {

using test_support::utf16Bytes;
using namespace std::string_literals;

TEST(RegistryText, Utf16BothWaysWithPolishLettersAndSurrogatePairs) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {u"COM3", "COM3"},
      {u"Port szeregowy \u0141\u00f3d\u017a (COM1)", "Port szeregowy \u0141\u00f3d\u017a (COM1)"},
      {u"\U0001F5A8 printer", "\U0001F5A8 printer"},  // a pair of surrogates
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(RegistryText, BrokenTextBecomesReplacementCharacters) {
  // A lone high surrogate, a lone low one, and a high one at the very end.
  EXPECT_EQ(utf16ToUtf8(u"a\xD800"
                        u"b\xDC00"
                        u"c\xD83D"s),
            "a\uFFFDb\uFFFDc\uFFFD");
  // A stray continuation byte, an overlong '/', a cut sequence, an encoded surrogate.
  EXPECT_EQ(utf8ToUtf16("a\x80"
                        "b\xC0\xAF"
                        "c\xE2\x82"),
            u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD");
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

// RegQueryValueExW's documentation: a REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value "may not have
// been stored with the proper terminating null characters"; the reader must not rely on them.
TEST(RegistryText, AStringWithOrWithoutItsTerminator) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::optional<std::string> text;
  };
  std::vector<std::uint8_t> odd = utf16Bytes(u"COM12");
  odd.push_back('X');  // a size that is not a whole number of UTF-16 units
  const std::vector<Case> cases = {
      {"terminated", kRegSz, utf16Bytes(u"COM3\0"s), "COM3"},
      {"not terminated", kRegSz, utf16Bytes(u"COM3"), "COM3"},
      {"stored with the buffer's rest", kRegSz, utf16Bytes(u"COM3\0M9\0"s), "COM3"},
      {"odd size", kRegSz, odd, "COM12"},
      {"expandable", kRegExpandSz, utf16Bytes(u"COM4\0"s), "COM4"},
      {"empty", kRegSz, {}, ""},
      {"a number", kRegDword, {3, 0, 0, 0}, std::nullopt},
      {"binary", kRegBinary, utf16Bytes(u"COM3"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(registryString(c.type, c.data), c.text) << c.what;
}

// SetupDiGetDeviceRegistryPropertyW's documentation: SPDRP_HARDWAREID and SPDRP_COMPATIBLEIDS are
// REG_MULTI_SZ, a list of NUL-terminated strings ended by an empty one.
TEST(RegistryText, AListOfStrings) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::u16string data;
    std::vector<std::string> strings;
  };
  const std::vector<Case> cases = {
      {"as documented",
       kRegMultiSz,
       u"USB\\VID_0403&PID_6001&REV_0600\0USB\\VID_0403&PID_6001\0\0"s,
       {"USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001"}},
      {"final empty string missing",
       kRegMultiSz,
       u"ACPI\\PNP0501\0*PNP0501\0"s,
       {"ACPI\\PNP0501", "*PNP0501"}},
      {"last terminator missing too",
       kRegMultiSz,
       u"ACPI\\PNP0501\0*PNP0501"s,
       {"ACPI\\PNP0501", "*PNP0501"}},
      {"what follows the end is not read", kRegMultiSz, u"A\0\0B\0\0"s, {"A"}},
      {"empty list", kRegMultiSz, u"\0"s, {}},
      {"a single string", kRegSz, u"ACPI\\PNP0501\0"s, {"ACPI\\PNP0501"}},
      {"an empty single string", kRegSz, u"\0"s, {}},
      {"not text", kRegDword, u"AB"s, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(registryStrings(c.type, utf16Bytes(c.data)), c.strings) << c.what;
}

}  // namespace
}  // namespace windows_inspection
