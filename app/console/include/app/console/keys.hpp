#pragma once
// Key codes the console hands to the program: printable characters as their code page 852
// byte, the rest as below.

namespace app {

inline constexpr int kKeyHome = 1;
inline constexpr int kKeyPgDn = 3;
inline constexpr int kKeyRight = 4;
inline constexpr int kKeyUp = 5;
inline constexpr int kKeyEnd = 6;
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyPgUp = 18;
inline constexpr int kKeyLeft = 19;
inline constexpr int kKeyDown = 24;
inline constexpr int kKeyEsc = 27;
// Not a key: the program must end (a signal came, or the terminal went away).
inline constexpr int kKeyStop = -1;

// A letter key in lower case, so that a hot key matches in either case; any other key as it is.
inline constexpr int foldCase(int key) {
  return key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
}

}  // namespace app
