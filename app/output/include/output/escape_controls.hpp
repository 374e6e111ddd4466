#pragma once

#include <string>
#include <string_view>

namespace app {

// `text` with control bytes and bytes above ASCII written as \xHH: what comes from outside
// (arguments, the environment) can then neither break a message's line nor send the terminal
// a sequence. Error lines quote arguments this way.
std::string escapeControls(std::string_view text);

}  // namespace app
