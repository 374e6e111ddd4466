/*
 * Cuts a reply down to its field text and splits that into pieces; a reply too short for both
 * gives empty text, hence no pieces.
 */
#include "reply_parsing.hpp"

namespace printer {

std::string STREXTRACT(std::string_view reply) {
  // 0-based start of the field text: two past the "#", or 1 when there is none.
  const std::size_t hash = reply.find('#');
  // "#u12;3XY" starts at 2 and, less its two tail bytes, leaves "12;3".
  const std::size_t start = hash == std::string_view::npos ? 1 : hash + 2;
  if (start >= reply.size()) return {};
  std::string_view kept = reply.substr(start);
  if (kept.size() < 2) return {};
  kept.remove_suffix(2);
  return std::string(kept);
}

std::vector<std::string> STRDELIMTO(std::string_view text, std::string_view delimiters) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    std::size_t pos = std::string_view::npos;
    // With ";/" the text "a/b;c" gives "a/b" and "c": a slash splits only once no semicolon is
    // left.
    for (const char d : delimiters) {
      pos = text.find(d);
      if (pos != std::string_view::npos) break;
    }
    if (pos == std::string_view::npos) {
      pieces.emplace_back(text);
      text = {};
    } else {
      pieces.emplace_back(text.substr(0, pos));
      text.remove_prefix(pos + 1);
    }
  }
  return pieces;
}

}  // namespace printer
