#pragma once
// Turns the bytes a terminal sends into the console's keys (keys.hpp).
//
//   KeyDecoder(sequences, utf8)  `sequences`: what the terminal type sends for each key it
//                        names (terminfo's kcuu1, khome ...), with the key each stands for;
//                        beside them the common forms of the arrows, Home, End, PgUp and
//                        PgDn (ESC [ 1 ~, ESC [ 4 ~, ESC [ 7 ~, ESC [ H, ESC O F ...), which
//                        many terminals send whatever their entry says; bytes that both
//                        name are the terminal type's key.
//                        `utf8`: characters come as UTF-8, else one byte each in the locale.
//   add(bytes)           bytes as read from the terminal.
//   next()               the next whole key, taken; none when nothing whole is held. What
//                        makes no key is dropped on the way: an escape sequence that names no
//                        key (Alt+a, Ctrl+Home, F1) is read whole and
//                        ignored, and so is a character that code page 852 does not have.
//   incomplete()         bytes are held that may still become a key: wait a little for more.
//   flush()              no more are coming: what is held is taken as it is. Only an Esc with
//                        nothing after it is the Esc key; the rest is dropped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

class KeyDecoder {
 public:
  KeyDecoder(std::vector<std::pair<std::string, int>> sequences, bool utf8);

  void add(std::string_view bytes) { held_.append(bytes); }
  std::optional<int> next();
  bool incomplete() const { return !held_.empty(); }
  std::optional<int> flush();

 private:
  struct Step {
    enum Kind { kKey, kDrop, kMore } kind;
    std::size_t length = 0;
    int key = 0;
  };
  // What the held bytes begin with.
  Step first() const;
  Step escapeSequence() const;
  Step character() const;

  std::vector<std::pair<std::string, int>> sequences_;
  bool utf8_;
  std::string held_;
};

}  // namespace app
