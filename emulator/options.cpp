/*
 * Turns the argument list into one ParsedOptions in a single left-to-right pass. Plain switches go
 * through a table of pointers into the result; the other options go through an if chain that
 * fetches values with a lambda, which may also consume the next argument. Two strict helpers check
 * numbers and dates, and the first bad argument ends the pass with an error. A setting keeps its
 * default unless an option writes it, and a repeated value replaces the earlier one.
 */
#include "options.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "runtime/value.hpp"

namespace emulator {

namespace {

// The whole text must be a decimal integer within low..high. from_chars takes no leading space or
// plus sign and the end check refuses a tail, so "7" gives 7 while "+7", " 7" and "7x" give
// nothing. A number too large for long long is reported in ec and refused as well.
std::optional<long long> number(std::string_view text, long long low, long long high) {
  long long value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// The fields are cut at fixed positions, so months and days need both digits: "2024-2-3" already
// fails on its length.
std::optional<Date> date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = number(text.substr(0, 4), 1951, 2050);
  const auto m = number(text.substr(5, 2), 1, 12);
  const auto d = number(text.substr(8, 2), 1, 31);
  if (!y || !m || !d) return std::nullopt;
  const Date result{static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d)};
  // The ranges above let 2023-02-30 through; fromYmd gives an empty date for a day that is not in
  // the calendar.
  if (runtime::Date::fromYmd(result.year, result.month, result.day).empty()) return std::nullopt;
  return result;
}

}  // namespace

// The defaults in parentheses are plain text, not read from Config or ServeOptions, so a changed
// default must be edited here too.
std::string usageText() {
  return "usage: fiscal-printer-emulator [--rates 7|6] [--device PATH | --pty] [options]\n"
         "  --rates 7|6         reply layout: seven rates (26 fields) or six (25)\n"
         "  --pty               serve on a new pseudo-terminal; its path is the first line out\n"
         "  --device PATH       serve on a serial port (raw 9600 8N1), e.g. over a null modem\n"
         "  --date YYYY-MM-DD   the printer's date (default: today)\n"
         "the person at the printer:\n"
         "  --ask-ok [N]        a rate change asks on the display and waits for OK; after the\n"
         "                      OK window without it the change is cancelled with error number\n"
         "                      N (40)\n"
         "  --ok-wait MS        the OK window in milliseconds (15000, the printer's own)\n"
         "  --report-due N      rate changes refused with error number N until the daily report\n"
         "  --control PATH      the keypad: a unix socket made at PATH that takes the lines\n"
         "                      ok, cancel, report and display, each answered with a line\n"
         "                      showing the display\n"
         "faults:\n"
         "  --silent            never answer\n"
         "  --no-status         no answer to the status query\n"
         "  --refuse N          refuse rate changes with error number N\n"
         "  --keep-rates        report rate changes executed but keep the old table\n"
         "  --unconfirmed       store rate changes but never confirm them in the status byte\n"
         "  --truncate          stop in the middle of every reply, without its tail\n"
         "  --garbage           random bytes instead of answers (--seed N)\n"
         "  --few-fields N      extended-status reply with only N fields\n"
         "  --flood N           N filler bytes after every answer\n"
         "  --late-status       status byte after the reader gave up (--late-ms MS, 21000)\n"
         "  --oversized         extended-status reply longer than 254 bytes\n"
         "  --paced             every byte takes its time at 9600 baud (1.04 ms)\n"
         "  --hang-up-after K   close the line after K bytes received (SIGUSR1: at once)\n"
         "  --help              this text\n"
         "  --version           the version\n";
}

ParsedOptions parseOptions(const std::vector<std::string_view>& args) {
  ParsedOptions result;
  ProgramOptions& o = result.options;
  Faults& f = o.config.faults;
  // Needed only for the conflict check at the end, because an empty device already means a pty.
  bool pty = false;
  // Options that take no value and switch something on.
  const std::pair<std::string_view, bool*> flags[] = {
      {"--help", &o.help},
      {"--version", &o.version},
      {"--pty", &pty},
      {"--silent", &f.silent},
      {"--no-status", &f.noStatusByte},
      {"--keep-rates", &f.keepRates},
      {"--unconfirmed", &f.unconfirmed},
      {"--truncate", &f.truncateReplies},
      {"--garbage", &f.garbage},
      {"--late-status", &f.lateStatusByte},
      {"--oversized", &f.oversizedReply},
      {"--paced", &o.serve.paced},
  };
  // Returns a copy of the result; options read before the bad one stay set in it, so callers must
  // look at ok first.
  const auto fail = [&result](std::string message) {
    result.ok = false;
    result.error = std::move(message);
    return result;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> inlineValue;
    // Cuts at the first "=", so "--rates=6" becomes "--rates" and "6", and a value may itself
    // contain "=". "--seed=" yields a value that is present but empty, which is not the same as no
    // value.
    if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != name.npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const std::string option(name);
    // The option's value: after "=" or the next argument.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (inlineValue) return inlineValue;
      // Moving i makes the loop skip the value, so this may run at most once per option. The next
      // argument is taken even when it starts with a dash, unlike for --ask-ok.
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    // A missing, malformed or out-of-range value all come back as nullopt, so one check covers
    // them. The high bound must fit the type the caller casts to.
    const auto count = [&](long long low, long long high) -> std::optional<long long> {
      const auto v = value();
      return v ? number(*v, low, high) : std::nullopt;
    };

    // Names are compared whole, so an abbreviation matches nothing here and ends as an unknown
    // option.
    const auto* flag = std::find_if(std::begin(flags), std::end(flags),
                                    [name](const auto& entry) { return entry.first == name; });
    if (flag != std::end(flags)) {
      // "--pty=no" is refused instead of being read as switched on.
      if (inlineValue) return fail(option + " takes no value");
      *flag->second = true;
      continue;
    }

    if (name == "--rates") {
      const auto v = count(6, 7);
      if (!v) return fail("--rates needs 7 or 6");
      o.config.rateCount = static_cast<int>(*v);
    } else if (name == "--device") {
      const auto v = value();
      if (!v || v->empty()) return fail("--device needs a path");
      o.device = std::string(*v);
    } else if (name == "--date") {
      const auto v = value();
      const auto d = v ? date(*v) : std::nullopt;
      if (!d) return fail("--date needs a calendar date YYYY-MM-DD from 1951 to 2050");
      o.config.date = *d;
      o.dateGiven = true;
    } else if (name == "--ask-ok") {
      o.config.askOk = true;
      // The number is optional: taken from the next argument only when that is one.
      if (!inlineValue && i + 1 < args.size() && !args[i + 1].starts_with("-")) {
        inlineValue = args[++i];
      }
      if (inlineValue) {
        // "--ask-ok 55" stores 55, while "--ask-ok --paced" leaves i alone so that --paced is read
        // next. An empty value, as in "--ask-ok=", fails here. Without a number, okErrorNumber
        // keeps what it had.
        const auto v = number(*inlineValue, 1, 9999);
        if (!v) return fail("--ask-ok takes an error number from 1 to 9999");
        o.config.okErrorNumber = static_cast<int>(*v);
      }
    } else if (name == "--ok-wait") {
      const auto v = count(1, 3'600'000);
      if (!v) return fail("--ok-wait needs milliseconds from 1 to 3600000");
      o.config.okWaitMs = *v;
    } else if (name == "--report-due") {
      const auto v = count(1, 9999);
      if (!v) return fail("--report-due needs an error number from 1 to 9999");
      o.config.reportDue = static_cast<int>(*v);
    } else if (name == "--control") {
      const auto v = value();
      if (!v || v->empty()) return fail("--control needs a path");
      o.control = std::string(*v);
    } else if (name == "--refuse") {
      const auto v = count(1, 9999);
      if (!v) return fail("--refuse needs an error number from 1 to 9999");
      f.refuseRates = static_cast<int>(*v);
    } else if (name == "--few-fields") {
      const auto v = count(1, 25);
      if (!v) return fail("--few-fields needs a number from 1 to 25");
      f.fewFields = static_cast<int>(*v);
    } else if (name == "--flood") {
      const auto v = count(1, 100'000'000);
      if (!v) return fail("--flood needs a number of bytes from 1 to 100000000");
      f.floodBytes = static_cast<std::size_t>(*v);
    } else if (name == "--seed") {
      // The upper bound is the largest 32-bit value, so the cast below loses nothing.
      const auto v = count(1, UINT32_MAX);
      if (!v) return fail("--seed needs a number from 1 to 4294967295");
      f.seed = static_cast<std::uint32_t>(*v);
    } else if (name == "--late-ms") {
      // Zero is accepted as a delay, whereas the other numeric options start at 1 or higher.
      const auto v = count(0, 3'600'000);
      if (!v) return fail("--late-ms needs milliseconds from 0 to 3600000");
      o.serve.lateDelayMs = static_cast<std::int32_t>(*v);
    } else if (name == "--hang-up-after") {
      const auto v = count(1, 1'000'000'000);
      if (!v) return fail("--hang-up-after needs a number of bytes from 1 to 1000000000");
      o.serve.hangUpAfter = static_cast<std::size_t>(*v);
    } else {
      // Bare words end here too, unless an option took them as its value. For "--foo=1" the
      // message names "--foo" only.
      return fail("unknown option " + option);
    }
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (pty && !o.device.empty()) return fail("--pty and --device exclude each other");
  // Set only once every argument has passed: "--help --foo" is still an error.
  result.ok = true;
  return result;
}

}  // namespace emulator
