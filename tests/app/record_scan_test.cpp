// Reading the record back: which changes on a device are still open, whatever name reached the
// device and whatever else the file holds; and lines that go in whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/audit_trail.hpp"
#include "records/record_file.hpp"
#include "records/record_lines.hpp"
#include "records/record_scan.hpp"
#include "records/record_time.hpp"
#include "records/same_device.hpp"
#include "tests/app/file_size_limit.hpp"
#include "tests/support/temp_folder.hpp"

namespace app {
namespace {

std::string line(const std::string& id, const std::string& result,
                 const std::string& device = "/dev/null", const std::string& more = "") {
  return R"({"time":"2026-12-21T10:03:35.957+01:00","id":")" + id + R"(","port":1,"device":")" +
         device + R"(","set":"new","result":")" + result + "\"" + more + "}\n";
}

std::vector<std::string> openIds(const RecordScan& scan) {
  std::vector<std::string> ids;
  for (const Attempt& attempt : scan.open) ids.push_back(attempt.id);
  return ids;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A torn piece (a full disk cut it short) with the next record glued on, and lines that are
// JSON but no record: each is passed over and said, and no whole record is lost with it.
TEST(RecordScan, LinesThatAreNotRecordsArePassedOverWithoutLosingTheNext) {
  const std::string torn = line("a", "attempt").substr(0, 60);
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> open;
    std::vector<off_t> unreadable;
  };
  const Case cases[] = {
      {"a torn piece with the next attempt glued on",
       torn + line("b", "attempt") + line("c", "attempt"),
       {"b", "c"},
       {0}},
      {"a torn piece on a line of its own, then the outcome of b",
       line("b", "attempt") + torn + "\n" + line("b", "programmed"),
       {},
       {static_cast<off_t>(line("b", "attempt").size())}},
      {"JSON that is no record", "123\n[1]\n\"x\"\n" + line("d", "attempt"), {"d"}, {0, 4, 8}},
      {"fields of the wrong kind",
       R"({"id":["e"],"result":"attempt"})"
       "\n"
       R"({"id":"f","result":7,"device":"/dev/null","port":"1","time":5})"
       "\n" +
           line("g", "attempt", "/dev/null", R"(,"code":"x","set":3)"),
       {"g"},
       {}},
      {"an empty line", "\n" + line("h", "attempt"), {"h"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevicesLike device("/dev/null");
    const RecordScan scan = scanRecords({c.text, 0}, device, 1);
    EXPECT_EQ(openIds(scan), c.open);
    EXPECT_EQ(scan.unreadable, c.unreadable);
  }
  // The offsets are the file's: the text read may begin further in.
  DevicesLike device("/dev/null");
  EXPECT_EQ(scanRecords({"[1]\n", 4096}, device, 1).unreadable, std::vector<off_t>{4096});
}

// What closes a change, and when the program let it go while the printer may still be asking.
TEST(RecordScan, AChangeStaysOpenUntilALineTellsItsEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> open;
    bool leftAsking;  // of the one open change
  };
  const Case cases[] = {
      {"no outcome", line("a", "attempt"), {"a"}, true},
      {"failed: no answer",
       line("a", "attempt") + line("a", "failed", "/dev/null", R"(,"code":-3)"),
       {"a"},
       false},
      {"failed: given up",
       line("a", "attempt") + line("a", "failed", "/dev/null", R"(,"code":-11)"),
       {"a"},
       true},
      {"failed: stopped",
       line("a", "attempt") + line("a", "failed", "/dev/null", R"(,"code":-12)"),
       {"a"},
       true},
      {"failed: the line lost",
       line("a", "attempt") + line("a", "failed", "/dev/null", R"(,"code":-2)"),
       {"a"},
       true},
      {"seen keeps it open", line("a", "attempt") + line("a", "seen"), {"a"}, true},
      {"found", line("a", "attempt") + line("a", "failed") + line("a", "found"), {}, false},
      {"refused", line("a", "attempt") + line("a", "refused"), {}, false},
      {"no-ok", line("a", "attempt") + line("a", "no-ok"), {}, false},
      {"mismatch", line("a", "attempt") + line("a", "mismatch"), {}, false},
      {"another device", line("a", "attempt", "/dev/zero"), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevicesLike device("/dev/null");
    const RecordScan scan = scanRecords({c.text, 0}, device, 1);
    EXPECT_EQ(openIds(scan), c.open);
    if (scan.open.size() == 1) {
      EXPECT_EQ(scan.open[0].leftAsking.has_value(), c.leftAsking);
      if (c.leftAsking) {
        EXPECT_EQ(scan.open[0].leftAsking, recordTime("2026-12-21T10:03:35.957+01:00"));
      }
    }
  }
}

TEST(RecordTime, ReadsTheTimeLinesCarry) {
  using namespace std::chrono;
  const sys_days day = sys_days(year(2026) / 12 / 21);
  EXPECT_EQ(recordTime("2026-12-21T10:03:35.957+01:00"),
            day + hours(9) + minutes(3) + seconds(35) + milliseconds(957));
  EXPECT_EQ(recordTime("2026-12-21T10:03:35.957-02:30"),
            day + hours(12) + minutes(33) + seconds(35) + milliseconds(957));
  for (const char* bad : {"", "2026-12-21T10:03:35+01:00", "2026-13-21T10:03:35.957+01:00",
                          "2026-02-30T10:03:35.957+01:00", "2026-12-21 10:03:35.957+01:00",
                          "2026-12-21T10:03:35.957Z", "2026-12-21T1x:03:35.957+01:00"}) {
    EXPECT_FALSE(recordTime(bad)) << bad;
  }
}

// A change made through one name of the device is the device's, whatever name a later read
// uses: a link (as /dev/serial/by-id/... is) and the device it points at, both ways round.
TEST(SameDevice, NamesMatchByWhatTheyAreNotByTheirText) {
  test_support::TempFolder folder;
  const std::string byId = folder.file("usb-till-port0");
  std::filesystem::create_symlink("/dev/null", byId);
  // A device node of the same number under another path stands for the same device too; a
  // regular file that is no device matches by its text alone.
  const std::string plain = folder.file("plain");
  std::ofstream(plain) << "x";
  struct Case {
    std::string device;  // the read's
    std::string named;   // the line's
    bool same;
  };
  const Case cases[] = {
      {"/dev/null", byId, true},
      {byId, "/dev/null", true},
      {byId, byId, true},
      {"/dev/null", "/dev/zero", false},
      {byId, "/dev/zero", false},
      {"/dev/null", folder.file("gone"), false},
      {folder.file("gone"), folder.file("gone"), true},
      {plain, plain, true},
      {"/dev/null", "", false},
      {"", "/dev/null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + " / " + c.named);
    DevicesLike device(c.device);
    EXPECT_EQ(device.sameAs(c.named), c.same);
    EXPECT_EQ(device.sameAs(c.named), c.same) << "asked again";
  }
  // Attempts through the link are the device's.
  DevicesLike device("/dev/null");
  const RecordScan scan =
      scanRecords({line("a", "attempt", byId) + line("b", "attempt", "/dev/zero"), 0}, device, 1);
  EXPECT_EQ(openIds(scan), std::vector<std::string>{"a"});
}

// Whole or not at all: a line that does not fit is taken back, and a piece that someone else
// left at the end does not swallow the next line.
TEST(RecordLines, ALineIsInTheFileWholeOrNotAtAll) {
  test_support::TempFolder folder;
  const std::string path = folder.file("audit.jsonl");
  std::string error;
  const runtime::UniqueFd fd = openRecordFile(path, false, error);
  ASSERT_TRUE(fd) << error;
  const std::string first = line("a", "attempt");
  ASSERT_EQ(appendLine(fd.get(), first), std::nullopt);
  {
    const test::FileSizeLimit full(first.size() + 20);
    ASSERT_TRUE(full.set());
    const auto failure = appendLine(fd.get(), line("b", "attempt"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "only part of the line could be written (20 of " +
                            std::to_string(line("b", "attempt").size()) + " bytes), taken back");
    EXPECT_EQ(fileText(path), first);
    // Nothing fits at all: nothing is written.
    const test::FileSizeLimit fuller(first.size());
    EXPECT_EQ(appendLine(fd.get(), line("c", "attempt")), "File too large");
    EXPECT_EQ(fileText(path), first);
  }
  // A piece without its end, as a crash or an older program may leave it.
  std::ofstream(path, std::ios::app) << "{\"time\":\"2026";
  ASSERT_EQ(appendLine(fd.get(), line("d", "attempt")), std::nullopt);
  EXPECT_EQ(fileText(path), first + "{\"time\":\"2026\n" + line("d", "attempt"));
}

// A device's unfinished change is found however much other devices wrote after it, and the
// index of open changes beside the record is only a help: one that does not match the record is
// made again from the whole record.
class OpenChanges : public ::testing::Test {
 protected:
  OpenChanges() {
    place_.path = folder_.file("audit.jsonl");
    std::ofstream(place_.path) << line("open-on-null", "attempt");
    ::chmod(place_.path.c_str(), 0600);
  }

  // The ids a read on /dev/null gives found lines to.
  std::vector<std::string> foundByARead() {
    AuditTrail trail(place_, "9.9.9", [](int) { return std::string("/dev/null"); });
    const std::size_t before = fileText(place_.path).size();
    const Completion completion = trail.completeUnfinished("script", 1, {}, std::nullopt);
    EXPECT_EQ(completion.failure, std::nullopt);
    std::vector<std::string> ids;
    std::istringstream added(fileText(place_.path).substr(before));
    for (std::string text; std::getline(added, text);)
      ids.push_back(nlohmann::json::parse(text)["id"]);
    return ids;
  }

  void othersWrite(std::size_t bytes) {
    std::ofstream out(place_.path, std::ios::app);
    for (std::size_t written = 0, n = 0; written < bytes; ++n) {
      const std::string other = line("other-" + std::to_string(n), "programmed", "/dev/zero",
                                     R"(,"note":")" + std::string(300, 'n') + "\"");
      out << other;
      written += other.size();
    }
  }

  std::string index() const { return place_.path + ".open"; }

  test_support::TempFolder folder_;
  AuditPlace place_;
};

TEST_F(OpenChanges, AChangeIsFoundHoweverMuchOtherDevicesWroteAfterIt) {
  othersWrite(5 << 20);
  EXPECT_EQ(foundByARead(), std::vector<std::string>{"open-on-null"}) << "no index yet";
  std::ofstream(place_.path, std::ios::app) << line("second", "attempt");
  othersWrite(5 << 20);
  EXPECT_EQ(foundByARead(), std::vector<std::string>{"second"}) << "with the index";
  EXPECT_EQ(foundByARead(), std::vector<std::string>{}) << "found once";
}

TEST_F(OpenChanges, AnIndexThatDoesNotMatchTheRecordIsMadeAgain) {
  const std::string attemptLine = line("open-on-null", "attempt");
  struct Case {
    const char* name;
    std::string index;
  };
  const Case cases[] = {
      {"not JSON", "{\"dev\":"},
      {"another file", "#"},
      {"past the record's end", "*"},  // made below: the record's own dev and ino
      {"an offset where no line of that change begins", "@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(place_.path, std::ios::trunc) << attemptLine;
    struct stat record {};
    ASSERT_EQ(::stat(place_.path.c_str(), &record), 0);
    const std::string same =
        R"({"dev":)" + std::to_string(record.st_dev) + R"(,"ino":)" + std::to_string(record.st_ino);
    std::string text = c.index;
    if (text == "*") text = same + R"(,"end":999999,"open":[]})";
    if (text == "#")
      text = R"({"dev":1,"ino":2,"end":)" + std::to_string(attemptLine.size()) + R"(,"open":[]})";
    if (text == "@")
      text = same + R"(,"end":)" + std::to_string(attemptLine.size()) +
             R"(,"open":[{"id":"open-on-null","lines":[3]}]})";
    std::ofstream(index(), std::ios::trunc) << text;
    ::chmod(index().c_str(), 0600);
    EXPECT_EQ(foundByARead(), std::vector<std::string>{"open-on-null"});
  }
}

// The index is what the read goes by when it matches: one that says the record holds no open
// change up to its end is believed (so a read does not read the whole record again).
TEST_F(OpenChanges, AnIndexThatMatchesTheRecordIsWhatTheReadGoesBy) {
  struct stat record {};
  ASSERT_EQ(::stat(place_.path.c_str(), &record), 0);
  std::ofstream(index()) << R"({"dev":)" << record.st_dev << R"(,"ino":)" << record.st_ino
                         << R"(,"end":)" << record.st_size << R"(,"open":[]})";
  ::chmod(index().c_str(), 0600);
  EXPECT_EQ(foundByARead(), std::vector<std::string>{});
  // A change begun after the index's end is read.
  std::ofstream(place_.path, std::ios::app) << line("later", "attempt");
  EXPECT_EQ(foundByARead(), std::vector<std::string>{"later"});
}

}  // namespace
}  // namespace app
