/*
 * Turns a start-up argument into a port number, or none if it is unusable.
 */
#include "menu/start_up_port.hpp"

#include <charconv>

namespace app {

std::optional<int> startUpPort(std::string_view argument) {
  // Leading zeros fit within three characters: "004" gives 4, "0004" gives none.
  if (argument.empty() || argument.size() > 3) return std::nullopt;
  int port = 0;
  const auto [end, error] =
      std::from_chars(argument.data(), argument.data() + argument.size(), port);
  if (error != std::errc() || end != argument.data() + argument.size()) return std::nullopt;
  if (argument.front() < '0' || argument.front() > '9') return std::nullopt;  // no sign
  if (port < 1 || port > 4) return std::nullopt;
  return port;
}

}  // namespace app
