#pragma once
// The characters that the Linux console's loaded font can show, as the kernel maps Unicode to
// the font's glyphs (the console's Unicode map). The console draws a character missing from
// the map as its stand-in for the unknown (a small square in the kernel's default font).
//
//   FontRepertoire(characters)  the characters that a map names.
//   fontOfConsole(fd)    the map of the Linux console on `fd`; none when `fd` is no Linux
//                        console, or the kernel does not say.
//   shows(c)             whether the font has a glyph for `c`; ASCII always has one.

#include <optional>
#include <vector>

namespace app {

class FontRepertoire {
 public:
  explicit FontRepertoire(std::vector<char32_t> characters);
  bool shows(char32_t c) const;

 private:
  std::vector<char32_t> characters_;  // sorted
};

std::optional<FontRepertoire> fontOfConsole(int fd);

}  // namespace app
