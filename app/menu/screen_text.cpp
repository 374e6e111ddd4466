/*
 * Produces code page 852 text; rule's bytes are already converted and must bypass screenText.
 */
#include "menu/screen_text.hpp"

#include "runtime/cp852.hpp"

namespace app {

std::string screenText(std::string_view utf8) {
  return runtime::utf8ToCp852(utf8);
}

std::string rule(int count) {
  return std::string(static_cast<std::size_t>(count), '\xC4');
}

}  // namespace app
