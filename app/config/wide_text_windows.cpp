/*
 * Puts a system error into words, giving its number when no text exists.
 */
#include "config/wide_text_windows.hpp"

namespace app::windows {

std::string systemWords(unsigned long error) {
  const std::string text = runtime::windows::systemMessage(error);
  return text.empty() ? "system error " + std::to_string(error) : text;
}

}  // namespace app::windows
