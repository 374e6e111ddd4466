#pragma once
// Screen texts are written in the sources as UTF-8 and shown as code page 852 bytes.

#include <string>
#include <string_view>

namespace app {

// The code page 852 bytes of a UTF-8 text.
std::string screenText(std::string_view utf8);

// The box-drawing horizontal line, `count` times.
std::string rule(int count);

}  // namespace app
