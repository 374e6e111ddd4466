#pragma once
// How long a note (--note, the configuration's note) may be: it goes into every line of the
// record and the JSON result, so a ticket number or a mark, not a document.
//
//   noteProblem(note)
//       why the note is refused ("N characters, at most 500"), or nullopt. Characters are
//       counted as UTF-8 (a byte that does not continue a character starts one).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::size_t kNoteMaxCharacters = 500;

inline std::optional<std::string> noteProblem(std::string_view note) {
  std::size_t characters = 0;
  for (const char c : note)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  if (characters <= kNoteMaxCharacters) return std::nullopt;
  return std::to_string(characters) + " characters, at most " + std::to_string(kNoteMaxCharacters);
}

}  // namespace app
