#include "console_font.hpp"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace app {

FontRepertoire::FontRepertoire(std::vector<char32_t> characters)
    : characters_(std::move(characters)) {
  std::sort(characters_.begin(), characters_.end());
}

bool FontRepertoire::shows(char32_t c) const {
  return c < 0x80 || std::binary_search(characters_.begin(), characters_.end(), c);
}

std::optional<FontRepertoire> fontOfConsole(int fd) {
  // The kernel says how many entries it has when they do not fit (ENOMEM); a map may change
  // between the two asks, so a few rounds.
  std::vector<unipair> entries(512);
  for (int round = 0; round < 4; ++round) {
    unimapdesc map{};
    map.entry_ct = static_cast<unsigned short>(entries.size());
    map.entries = entries.data();
    if (::ioctl(fd, GIO_UNIMAP, &map) == 0) {
      std::vector<char32_t> characters;
      characters.reserve(map.entry_ct);
      for (unsigned i = 0; i < map.entry_ct && i < entries.size(); ++i)
        characters.push_back(entries[i].unicode);
      return FontRepertoire(std::move(characters));
    }
    if (errno != ENOMEM || map.entry_ct <= entries.size()) return std::nullopt;
    entries.resize(map.entry_ct);
  }
  return std::nullopt;
}

}  // namespace app
