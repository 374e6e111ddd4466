#pragma once

#include <optional>
#include <string_view>

namespace app {

// The port number a start-up argument names: a whole number 1..4 written in digits.
std::optional<int> startUpPort(std::string_view argument);

}  // namespace app
