/*
 * Reads the configuration files line by line into one Settings object. loadConfiguration goes
 * through the files in the order given and then the extra one, and since they share the Settings,
 * a later value replaces an earlier one. For each file readConfigFile gets the whole text from
 * readWhole and passes every line to applyLine, which finds the key's slot and stores the checked
 * value. The first error ends the loading, apart from files marked as passed over, which become
 * warnings. Settings stored before an error stay in the result, so the error has to be looked at
 * first.
 */
#include "config/config_file.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_read.hpp"
#include "config/note_limit.hpp"
#include "output/escape_controls.hpp"

namespace app {

namespace {

// '\r' counts as a blank so that lines ending in "\r\n" lose it in trimmed(); the file is split at
// '\n' alone.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The value without a comment that follows it after a blank.
std::string_view withoutComment(std::string_view value) {
  // A '#' inside a word belongs to the value: "/tmp/a#1 # left" gives "/tmp/a#1 ", and the caller
  // trims the blank that remains.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '#' && (i == 0 || isBlank(value[i - 1]))) return value.substr(0, i);
  }
  return value;
}

// The pointer leads into the caller's settings, so writing through it sets the value; nullptr
// means an unknown key. "com3" leads to devices[2], and "com5" is unknown.
std::optional<std::string>* slotFor(std::string_view key, Settings& settings) {
  if (key.size() == 4 && key.starts_with("com") && key[3] >= '1' && key[3] <= '4')
    return &settings.devices[static_cast<std::size_t>(key[3] - '1')];
  if (key == "log") return &settings.log;
  if (key == "audit") return &settings.audit;
  if (key == "note") return &settings.note;
  return nullptr;
}

// A path's leading "~" or "~/" as the home; nullopt with `error` when it cannot be.
std::optional<std::string> expandedPath(std::string_view value, const std::string& home,
                                        std::string& error) {
  // With the home "/home/u", "~/wire.log" becomes "/home/u/wire.log" and "~" alone the home
  // itself. "~bob/x" is refused with a message naming '~bob'. A '~' further inside the value stays
  // as it is.
  if (!value.starts_with('~')) return std::string(value);
  if (value.size() > 1 && !isPathSeparator(value[1])) {
    error = "'" + std::string(value.substr(0, value.find_first_of(kPathSeparators))) +
            "' is not expanded: write the whole path, or ~/ for the home";
    return std::nullopt;
  }
  if (home.empty()) {
    error = "'~' stands for the home, and there is none (HOME is unset)";
    return std::nullopt;
  }
  return home + std::string(value.substr(1));
}

// The message for a bad line, or nullopt when the line was applied or holds nothing.
std::optional<std::string> applyLine(std::string_view line, Settings& settings,
                                     const std::string& home) {
  // Tested before anything else, so a NUL byte is refused even in a comment line.
  if (line.find('\0') != std::string_view::npos) return "the line holds a NUL byte";
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  // Only the first '=' separates, so the value may contain more of them.
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "expected key = value";
  const std::string_view key = trimmed(line.substr(0, equals));
  if (key.empty()) return "expected key = value";
  std::optional<std::string>* slot = slotFor(key, settings);
  if (slot == nullptr)
    return "unknown key '" + std::string(key) +
           "' (the keys are com1, com2, com3, com4, log, audit and note)";
  const std::string_view value = trimmed(withoutComment(line.substr(equals + 1)));
  if (value.empty()) return "'" + std::string(key) + "' needs a value";
  // The note is free text: its length is checked, but a leading '~' is kept. The other keys hold
  // paths and go through expandedPath.
  if (slot == &settings.note) {
    if (const auto problem = noteProblem(value)) return "the note is too long: " + *problem;
    *slot = std::string(value);
    return std::nullopt;
  }
  std::string error;
  *slot = expandedPath(value, home, error);
  if (!*slot) return error;
  return std::nullopt;
}

// The kind comes first because readWhole reports it together with EINVAL, whose system text would
// say nothing about a folder or a device. The size named for EFBIG has to agree with
// kMaxFileBytes.
std::string reasonFor(const ReadFailure& failure) {
  if (failure.kind != nullptr) return std::string("not a regular file (") + failure.kind + ")";
  if (failure.error == EFBIG) return "larger than 1 MiB";
  return std::strerror(failure.error);
}

}  // namespace

std::string describe(const ConfigError& error) {
  std::string text = escapeControls(error.file);
  if (error.line > 0) text += ":" + std::to_string(error.line);
  return text + ": " + escapeControls(error.message);
}

std::optional<ConfigError> readConfigFile(const std::string& path, bool required,
                                          Settings& settings, const std::string& home) {
  std::string text;
  if (const ReadFailure failure = readWhole(path, text); failure.error != 0) {
    // A missing optional file is normal: it leaves the settings alone and gives neither an error
    // nor a warning.
    if (failure.error == ENOENT && !required) return std::nullopt;
    // Refused even when optional: what such a file says could be anyone's.
    if (!failure.untrusted.empty())
      return ConfigError{path, 0, "not used, anyone could have written it: " + failure.untrusted};
    // Whether the file is there cannot be told (a HOME that is another user's): a file the
    // user never asked for is passed over, as a missing one would be, but not in silence.
    if (failure.pathBlocked && !required)
      return ConfigError{
          path, 0,
          "cannot look for the configuration: " + std::string(std::strerror(failure.error)) +
              " (a folder on its path cannot be searched); going on without it",
          true};
    return ConfigError{path, 0, "cannot read the configuration: " + reasonFor(failure)};
  }
  int number = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    ++number;
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Without a final '\n' the rest becomes empty and the loop ends after this line. A '\n' at the
    // very end adds no further line to the count.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (auto message = applyLine(line, settings, home)) return ConfigError{path, number, *message};
  }
  return std::nullopt;
}

Configuration loadConfiguration(const std::vector<std::string>& files,
                                const std::optional<std::string>& extra, const std::string& home) {
  Configuration result;
  for (const auto& file : files) {
    auto error = readConfigFile(file, false, result.settings, home);
    // Only this kind of error lets the remaining files be read.
    if (error && error->passedOver) {
      result.warnings.push_back(std::move(*error));
    } else if (error) {
      result.error = std::move(error);
      return result;
    }
  }
  // Required, since the user named it: if it is missing, that is an error.
  if (extra) result.error = readConfigFile(*extra, true, result.settings, home);
  return result;
}

}  // namespace app
