// The wire log's lines, on a clock of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "serial/wire_log.hpp"
#include "tests/support/temp_folder.hpp"

namespace serial {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WireLogLines, OneLineABurstTimedFromTheOpen) {
  test_support::TempFolder folder;
  WireLog::Clock::time_point now{};
  int error = -1;
  auto log = WireLog::open(
      folder.file("wire.log"), "taksor 1.2.3", error, [&now] { return now; }, 4242);
  ASSERT_NE(log, nullptr);
  const auto bytes = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };

  now += 1000ms;
  log->portOpened("/dev/ttyUSB0");
  now += 2ms;
  log->sent(bytes("\x1BP#u"), 4);  // one write call in two write()s
  log->sent(bytes("\x1B\\"), 2);
  log->endBurst();
  now += 3ms;
  log->received(bytes("\x1BP1"), 3);  // a reply at line speed, byte after byte
  now += 1ms;
  log->received(bytes("#"), 1);
  now += 5ms;
  log->received(bytes("u"), 1);
  now += 6ms;  // a pause longer than the gap: a burst of its own
  log->received(bytes("\x06"), 1);
  now += 1ms;
  log->dropped(bytes("\xFF"), 1);  // stale input thrown away before the next exchange
  now += 250us;
  log->sent(bytes("\x05"), 1);  // the other way ends the burst before it
  log->endBurst();
  log->endBurst();  // nothing gathered: no line
  now += 1ms;
  log->received(bytes("D"), 1);
  log.reset();  // the last burst, ended by the log's end

  const std::vector<std::string> lines = linesOf(folder.file("wire.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0],
              MatchesRegex("# [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}[+-][0-9]{2}:[0-9]{2} "
                           "taksor 1\\.2\\.3 pid 4242 opened /dev/ttyUSB0"));
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
              ElementsAre("4242      2.000 > 1B 50 23 75 1B 5C |.P#u.\\|",
                          "4242      5.000 < 1B 50 31 23 75 |.P1#u|", "4242     17.000 < 06 |.|",
                          "4242     18.000 < FF |.| dropped", "4242     18.250 > 05 |.|",
                          "4242     19.250 < 44 |D|"));
}

// Two programs with one log: each line says whose it is, as the header of that open does.
TEST(WireLogLines, TwoProgramsSharingALogAreToldApartLineByLine) {
  test_support::TempFolder folder;
  WireLog::Clock::time_point now{};
  const auto clock = [&now] { return now; };
  int error = -1;
  auto first = WireLog::open(folder.file("wire.log"), "taksor 1.2.3", error, clock, 1111);
  auto second = WireLog::open(folder.file("wire.log"), "taksor 1.2.3", error, clock, 2222);
  ASSERT_TRUE(first && second);
  const auto bytes = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
  first->portOpened("/dev/ttyUSB0");
  now += 1ms;
  second->portOpened("/dev/ttyUSB1");
  now += 1ms;
  first->sent(bytes("\x05"), 1);
  second->sent(bytes("\x05"), 1);
  first->endBurst();
  second->endBurst();
  now += 2ms;
  second->received(bytes("D"), 1);
  first->received(bytes("@"), 1);
  second->endBurst();
  first->endBurst();

  const std::vector<std::string> lines = linesOf(folder.file("wire.log"));
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_THAT(lines[0], MatchesRegex("# .* taksor 1\\.2\\.3 pid 1111 opened /dev/ttyUSB0"));
  EXPECT_THAT(lines[1], MatchesRegex("# .* taksor 1\\.2\\.3 pid 2222 opened /dev/ttyUSB1"));
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end()),
              ElementsAre("1111      2.000 > 05 |.|", "2222      1.000 > 05 |.|",
                          "2222      3.000 < 44 |D|", "1111      4.000 < 40 |@|"));
}

TEST(WireLogLines, AFileThatCannotBeOpenedGivesItsErrno) {
  test_support::TempFolder folder;
  int error = 0;
  EXPECT_EQ(WireLog::open(folder.file("no/such/folder/wire.log"), "taksor", error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(WireLog::open(folder.path(), "taksor", error), nullptr);
  EXPECT_EQ(error, EISDIR);
}

// A link put where the log goes would let whoever made it have the program append to a file
// of the link's choosing (root's, when root runs it): the last part of the path is never
// followed, wherever the link leads, and what it leads to stays as it was.
TEST(WireLogLines, ALinkInThePlaceOfTheLogIsNotFollowed) {
  test_support::TempFolder folder;
  {
    std::ofstream secret(folder.file("secret"));
    secret << "root only\n";
  }
  const struct {
    const char* name;
    std::string target;
  } links[] = {{"to a file", folder.file("secret")},
               {"to a missing file", folder.file("made-by-the-link")}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    const std::string path = folder.file(std::string("wire-") + link.name);
    ASSERT_EQ(::symlink(link.target.c_str(), path.c_str()), 0);
    int error = 0;
    EXPECT_EQ(WireLog::open(path, "taksor", error), nullptr);
    EXPECT_EQ(error, ELOOP);
  }
  EXPECT_EQ(linesOf(folder.file("secret")), std::vector<std::string>{"root only"});
  EXPECT_NE(::access(folder.file("made-by-the-link").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace serial
