#pragma once
// Printer replies into fields.
//
//   STREXTRACT(reply)           what follows the first "#" and the character after it, less
//                               the last two bytes (the tail); with no "#", everything from
//                               the second byte on, less the last two. Nothing is verified.
//   STRDELIMTO(text, delims)    the pieces of `text`; each piece ends at the first occurrence
//                               of the first separator in `delims` that still occurs in the
//                               rest (precedence, not nearness). A separator at the end gives
//                               no empty last piece; one at the start or two in a row do.

#include <string>
#include <string_view>
#include <vector>

namespace printer {

std::string STREXTRACT(std::string_view reply);

std::vector<std::string> STRDELIMTO(std::string_view text, std::string_view delimiters);

}  // namespace printer
