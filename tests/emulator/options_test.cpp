/*
 * Feeds argument lists to parseOptions and checks the settings or the error that come back.
 * Accepted lists carry a check function that looks at the parsed options; rejected lists carry the
 * text their error must mention. A separate test gives plain switches one at a time and compares a
 * whole set of flags, so a switch that also turns on another flag of that set shows up. Each list
 * is parsed on its own, and the tests share no state.
 */
#include "emulator/options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

using emulator::parseOptions;
using emulator::ProgramOptions;

TEST(Options, ReadsEverySetting) {
  struct Case {
    std::vector<std::string_view> args;
    // Looks only at the settings its case is about; the others are not compared here.
    std::function<void(const ProgramOptions&)> check;
  };
  const Case cases[] = {
      {{},
       [](const ProgramOptions& o) {
         // An empty argument list yields the defaults: seven rates, no device, no pacing and no
         // refusal.
         EXPECT_EQ(o.config.rateCount, 7);
         EXPECT_TRUE(o.device.empty());
         EXPECT_FALSE(o.serve.paced);
         EXPECT_EQ(o.config.faults.refuseRates, 0);
       }},
      {{"--rates", "6", "--pty"},
       [](const ProgramOptions& o) { EXPECT_EQ(o.config.rateCount, 6); }},
      {{"--rates=6"}, [](const ProgramOptions& o) { EXPECT_EQ(o.config.rateCount, 6); }},
      {{"--device", "/dev/ttyUSB0"},
       [](const ProgramOptions& o) { EXPECT_EQ(o.device, "/dev/ttyUSB0"); }},
      {{"--date", "2003-05-09"},
       [](const ProgramOptions& o) {
         // The date is split into numbers, 2003-05-09 giving month 5 and day 9, and a separate
         // flag records that the option was given.
         EXPECT_TRUE(o.dateGiven);
         EXPECT_EQ(o.config.date.year, 2003);
         EXPECT_EQ(o.config.date.month, 5);
         EXPECT_EQ(o.config.date.day, 9);
       }},
      {{"--silent", "--no-status", "--truncate", "--garbage", "--late-status", "--oversized",
        "--paced"},
       [](const ProgramOptions& o) {
         const emulator::Faults& f = o.config.faults;
         EXPECT_TRUE(f.silent && f.noStatusByte && f.truncateReplies && f.garbage &&
                     f.lateStatusByte && f.oversizedReply);
         EXPECT_TRUE(o.serve.paced);
       }},
      {{"--refuse", "37", "--few-fields", "12", "--flood", "100000", "--seed", "9", "--late-ms",
        "500", "--hang-up-after", "40"},
       [](const ProgramOptions& o) {
         const emulator::Faults& f = o.config.faults;
         EXPECT_EQ(f.refuseRates, 37);
         EXPECT_EQ(f.fewFields, 12);
         EXPECT_EQ(f.floodBytes, 100000u);
         EXPECT_EQ(f.seed, 9u);
         EXPECT_EQ(o.serve.lateDelayMs, 500);
         EXPECT_EQ(o.serve.hangUpAfter, 40u);
       }},
      {{"--ask-ok"},
       [](const ProgramOptions& o) {
         EXPECT_TRUE(o.config.askOk);
         // With no number after it, --ask-ok falls back to kErrorNoOk; the wait, the due report
         // and the control path keep their defaults.
         EXPECT_EQ(o.config.okErrorNumber, emulator::kErrorNoOk);
         EXPECT_EQ(o.config.okWaitMs, emulator::kOkWaitMs);
         EXPECT_EQ(o.config.reportDue, 0);
         EXPECT_TRUE(o.control.empty());
       }},
      {{"--ask-ok", "77", "--report-due", "37", "--control", "/tmp/keys"},
       [](const ProgramOptions& o) {
         EXPECT_TRUE(o.config.askOk);
         EXPECT_EQ(o.config.okErrorNumber, 77);
         EXPECT_EQ(o.config.reportDue, 37);
         EXPECT_EQ(o.control, "/tmp/keys");
       }},
      // Without a number of its own, --ask-ok leaves the next option alone.
      {{"--ask-ok", "--paced"},
       [](const ProgramOptions& o) {
         EXPECT_EQ(o.config.okErrorNumber, emulator::kErrorNoOk);
         EXPECT_TRUE(o.serve.paced);
       }},
      {{"--ask-ok=12"}, [](const ProgramOptions& o) { EXPECT_EQ(o.config.okErrorNumber, 12); }},
      {{"--ask-ok", "--ok-wait", "1500"},
       [](const ProgramOptions& o) { EXPECT_EQ(o.config.okWaitMs, 1500); }},
      {{"--ok-wait=3600000"},
       [](const ProgramOptions& o) { EXPECT_EQ(o.config.okWaitMs, 3600000); }},
      {{"--help"}, [](const ProgramOptions& o) { EXPECT_TRUE(o.help); }},
  };
  for (const Case& c : cases) {
    const emulator::ParsedOptions parsed = parseOptions(c.args);
    // ASSERT ends the test at the first rejected list, so check never sees the options of a failed
    // parse.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    c.check(parsed.options);
  }
}

TEST(Options, EachSwitchTurnsOnItsOwnSettingOnly) {
  // The order here must match the names below: position i of this vector is compared as the flag
  // of names[i]. For --silent, at position 2, the expected vector is true there and false at the
  // ten others. A new switch has to go into both lists at the same place.
  const auto switches = [](const ProgramOptions& o) {
    const emulator::Faults& f = o.config.faults;
    return std::vector<bool>{o.help,           o.version,        f.silent,          f.noStatusByte,
                             f.keepRates,      f.unconfirmed,    f.truncateReplies, f.garbage,
                             f.lateStatusByte, f.oversizedReply, o.serve.paced};
  };
  const std::string_view names[] = {"--help",        "--version",     "--silent",   "--no-status",
                                    "--keep-rates",  "--unconfirmed", "--truncate", "--garbage",
                                    "--late-status", "--oversized",   "--paced"};
  const std::string usage = emulator::usageText();
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const emulator::ParsedOptions parsed = parseOptions({names[i]});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    std::vector<bool> expected(std::size(names), false);
    expected[i] = true;
    EXPECT_EQ(switches(parsed.options), expected) << names[i];
    // The newline and two spaces in front and the space behind make this match a whole option name
    // at the start of a usage line, not a part of a longer name or a mention in running text.
    EXPECT_NE(usage.find("\n  " + std::string(names[i]) + " "), std::string::npos)
        << names[i] << " missing from the usage";
  }
}

TEST(Options, RejectsBadOptionsNamingThem) {
  struct Case {
    std::vector<std::string_view> args;
    // Text that must occur somewhere in the error, so that it tells which argument was wrong; for
    // the stray argument 7 it is the argument itself.
    std::string_view mentions;
  };
  // Some values lie just past what is valid: 3600001 is one more than the longest wait accepted in
  // the test above, and 2003 was no leap year, so its February 29 does not exist.
  const Case cases[] = {
      {{"--rates", "5"}, "--rates"},
      {{"--rates"}, "--rates"},
      {{"--rates", "7x"}, "--rates"},
      {{"--device"}, "--device"},
      {{"--device", ""}, "--device"},
      {{"--pty", "--device", "/dev/ttyS0"}, "--pty"},
      {{"--refuse", "0"}, "--refuse"},
      {{"--refuse", "-3"}, "--refuse"},
      {{"--few-fields", "26"}, "--few-fields"},
      {{"--flood", "lots"}, "--flood"},
      {{"--date", "2003-02-29"}, "--date"},
      {{"--date", "1950-01-01"}, "--date"},
      {{"--silent=yes"}, "--silent"},
      {{"--ask-ok", "many"}, "--ask-ok"},
      {{"--ask-ok=0"}, "--ask-ok"},
      {{"--ok-wait", "0"}, "--ok-wait"},
      {{"--ok-wait"}, "--ok-wait"},
      {{"--ok-wait", "3600001"}, "--ok-wait"},
      {{"--report-due"}, "--report-due"},
      {{"--report-due", "10000"}, "--report-due"},
      {{"--control"}, "--control"},
      {{"--bogus"}, "--bogus"},
      {{"7"}, "7"},
  };
  for (const Case& c : cases) {
    const emulator::ParsedOptions parsed = parseOptions(c.args);
    EXPECT_FALSE(parsed.ok) << c.mentions;
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
  }
}

}  // namespace
