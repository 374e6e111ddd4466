// Where the audit record goes, and appends from several programs at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "records/audit_trail.hpp"
#include "records/record_file.hpp"
#include "records/record_lines.hpp"
#include "tests/support/temp_folder.hpp"

namespace app {
namespace {

// Each case sets sources that compete, so the table fixes their order: --no-audit wins even over a
// named file, a named file wins over the environment, and an absolute XDG_STATE_HOME wins over
// HOME.
TEST(AuditPlace, FollowsTheOptionsThenTheBaseDirectoryRules) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool off;
    std::map<std::string, std::string> env;
    bool enabled;
    std::string path;
    // True for the places worked out from the environment; a path the user named is taken as it
    // stands, with no folders made for it.
    bool makeFolders;
  };
  const Case cases[] = {
      {"--no-audit", "/var/a.jsonl", true, {{"HOME", "/home/anna"}}, false, "", false},
      {"--audit FILE",
       "rel/a.jsonl",
       false,
       {{"XDG_STATE_HOME", "/s"}},
       true,
       "rel/a.jsonl",
       false},
      {"XDG_STATE_HOME",
       std::nullopt,
       false,
       {{"XDG_STATE_HOME", "/s"}, {"HOME", "/home/anna"}},
       true,
       "/s/taksor/audit.jsonl",
       true},
      // The rules ignore a relative XDG_STATE_HOME.
      {"relative XDG_STATE_HOME",
       std::nullopt,
       false,
       {{"XDG_STATE_HOME", "state"}, {"HOME", "/home/anna"}},
       true,
       "/home/anna/.local/state/taksor/audit.jsonl",
       true},
      {"HOME",
       std::nullopt,
       false,
       {{"HOME", "/home/anna"}},
       true,
       "/home/anna/.local/state/taksor/audit.jsonl",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for getenv, so the test neither reads nor changes the real environment. An unset
    // name gives nullptr, and the pointers returned stay valid because the case outlives the call.
    const AuditPlace place = auditPlace(c.file, c.off, [&c](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(place.enabled, c.enabled);
    EXPECT_EQ(place.path, c.path);
    EXPECT_EQ(place.makeFolders, c.makeFolders);
  }
}

// Opens the record as the program does at start, appends `lines`; "" or why not.
std::string appendTo(const std::string& path, const std::vector<std::string>& lines,
                     bool makeFolders = false) {
  std::string error;
  // The descriptor closes when the function returns, so each call of appendTo goes through the
  // opening checks again.
  const runtime::UniqueFd fd = openRecordFile(path, makeFolders, error);
  if (!fd) return error;
  for (const std::string& line : lines)
    if (auto failure = appendLine(fd.get(), line)) return *failure;
  return {};
}

// Runs the same opening twice: the first call has to create both folders and the file, the second
// has to accept what the first made and add to it without truncating.
TEST(AuditAppend, MakesTheMissingStateFoldersPrivateAndAppends) {
  test_support::TempFolder folder;
  const std::string path = folder.file("state/taksor/audit.jsonl");
  ASSERT_EQ(appendTo(path, {"{\"n\":1}\n"}, true), "");
  ASSERT_EQ(appendTo(path, {"{\"n\":2}\n"}, true), "");
  for (const char* made : {"state", "state/taksor"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.file(made).c_str(), &info), 0);
    // The mask drops the file type and the special bits, leaving the nine permission bits to
    // compare.
    EXPECT_EQ(info.st_mode & 0777, 0700U) << made;
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{\"n\":1}\n{\"n\":2}\n");
  // A file named by --audit gets no folders made for it.
  EXPECT_EQ(appendTo(folder.file("none/audit.jsonl"), {}),
            folder.file("none/audit.jsonl") + ": No such file or directory");
}

// What another user could swap is refused before anything is written; the user's own shared
// choice, a set-group-ID folder of one of the user's groups, is taken.
TEST(AuditAppend, APlaceSomeoneElseCouldSwapIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    mode_t folderMode;
    std::function<void(const std::string& folder, const std::string& file)> prepare;
    std::string refusal;  // after "FOLDER-OR-FILE: "; "" when taken
    // The permissions the record must have afterwards when it is taken. The shared folder's case
    // expects 0660, so that the group's other members can append too; the other accepted cases
    // keep 0600.
    mode_t fileMode = 0600;
  };
  const auto nothing = [](const std::string&, const std::string&) {};
  // Builds a prepare step that gives the folder to another user; a group of -1 leaves the group
  // unchanged. Giving a folder away needs privilege, so without it the case ends at this
  // assertion.
  const auto own = [](uid_t uid) {
    return [uid](const std::string& folder, const std::string&) {
      ASSERT_EQ(::chown(folder.c_str(), uid, static_cast<gid_t>(-1)), 0);
    };
  };
  const Case cases[] = {
      {"a private folder", 0700, nothing, ""},
      {"a sticky folder open to all, as /tmp", 01777, nothing, ""},
      {"a shared folder: set-group-ID, the user's group", 02770, nothing, "", 0660},
      {"a folder its group may write to", 0770, nothing,
       "its group may write to the folder (share it set-group-ID, see taksor(1))"},
      {"a folder anyone may write to", 0777, nothing, "others may write to the folder"},
      {"a folder of another user (uid 65534), mode 0755", 0755, own(65534),
       "the folder belongs to another user"},
      {"a link planted as the record", 0700,
       [](const std::string& folder, const std::string& file) {
         // The link's target does not exist. An open that followed the link and created the file
         // would leave "elsewhere" behind, which the lstat below would find.
         ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), file.c_str()), 0);
       },
       "a symbolic link, not the record itself"},
      {"a FIFO as the record", 0700,
       [](const std::string&, const std::string& file) {
         // A blocking open of a FIFO for writing waits until there is a reader, and here there is
         // none, so this case also needs the refusal to come without such a wait.
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       "not a regular file"},
      {"a record anyone may write to", 0700,
       [](const std::string&, const std::string& file) {
         // The mode given to open is cut down by the umask, so fchmod then sets 0666 exactly.
         const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
         ASSERT_GE(fd, 0);
         ::fchmod(fd, 0666);
         ::close(fd);
       },
       "others may write to the file"},
      {"a record of another user", 0700,
       [](const std::string&, const std::string& file) {
         const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::fchown(fd, 65534, static_cast<gid_t>(-1)), 0);
         ::close(fd);
       },
       "the file belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder top;
    const std::string folder = top.file("records");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // mkdir's mode passes through the umask and may not carry the set-group-ID or sticky bit, so
    // chmod sets the exact mode under test.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string file = folder + "/audit.jsonl";
    c.prepare(folder, file);
    // A failed ASSERT inside prepare returns from that lambda alone, so the loop has to look for
    // it here before using a half-prepared folder.
    if (::testing::Test::HasFatalFailure()) continue;
    const std::string error = appendTo(file, {"{}\n"});
    struct stat link {};
    // lstat looks at the name itself, so anything at all called "elsewhere" counts. The check runs
    // for every case that was prepared, including those where the record is taken.
    const bool planted = ::lstat((folder + "/elsewhere").c_str(), &link) == 0;
    EXPECT_FALSE(planted) << "nothing written through the link";
    if (c.refusal.empty()) {
      EXPECT_EQ(error, "");
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, c.fileMode);
      continue;
    }
    // The message has a path, then a colon and the reason. The path may be the folder or the file
    // in it, and as the file's path begins with the folder's, one prefix check covers both.
    EXPECT_TRUE(error.ends_with(": " + c.refusal)) << error;
    EXPECT_TRUE(error.starts_with(folder)) << error;
  }
}

// Two processes append 150 long lines each to a file that does not exist yet, opening it again for
// every line, so creation, opening and writing all overlap.
TEST(AuditAppend, TwoProgramsAppendingAtOnceNeverMixInsideALine) {
  test_support::TempFolder folder;
  const std::string path = folder.file("audit.jsonl");
  constexpr int kLines = 150;
  // The pipe is a starting gate: no byte is ever sent, and the children's reads return 0 once
  // every copy of the write end is closed.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = ::fork();
    // The child closes its own copy of the write end first, or its read would never see the end of
    // the pipe. It leaves through _exit, so it does not go on to run the rest of the tests. Its
    // status tells what failed: 3 for the gate, 2 for an append.
    if (pid == 0) {
      ::close(start[1]);
      char go = 0;
      if (::read(start[0], &go, 1) != 0) ::_exit(3);  // both start when the pipe closes
      // Longer than a page and than PIPE_BUF, so that only one write() keeps a line whole.
      const std::string filler(9000, static_cast<char>('a' + writer));
      for (int n = 0; n < kLines; ++n) {
        const std::string line =
            nlohmann::json{{"writer", writer}, {"n", n}, {"filler", filler}}.dump() + "\n";
        if (!appendTo(path, {line}).empty()) ::_exit(2);
      }
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  // Both writers must have ended before the file is read, or the count below could miss lines
  // still to come.
  for (const pid_t pid : writers) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::ifstream in(path);
  // The n expected next from each writer. The writers may alternate in any way: writer 0 with n 0,
  // writer 1 with n 0, then writer 0 with n 1 passes, while a lost, repeated or reordered line
  // fails.
  int next[2] = {0, 0};
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    // With exceptions off, a line that does not parse comes back as discarded, so a line torn by
    // the other writer fails the assertion with its number.
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << "line " << lines << " does not parse";
    const int writer = record["writer"];
    EXPECT_EQ(record["n"], next[writer]++) << "each writer's lines in its order";
  }
  // 300 lines in all. This catches lines missing from the end of a writer's run, which the order
  // check alone would not notice.
  EXPECT_EQ(lines, 2 * kLines);
}

// Each line carries the change as it stands, in the documented order, and stays valid JSON
// whatever the texts hold.
TEST(AuditLines, EachLineTellsTheChangeAsItStandsInTheDocumentedOrder) {
  test_support::TempFolder folder;
  AuditPlace place;
  place.path = folder.file("audit.jsonl");
  // Port 2's path holds the byte 0xFF, which is not valid UTF-8; its line must still parse and
  // show the replacement character U+FFFD in that place.
  AuditTrail trail(place, "9.9.9", [](int com) {
    return com == 2 ? std::string("/dev/serial/by-id/usb-\xff-port0") : "/dev/ttyUSB0";
  });
  ASSERT_FALSE(trail.problem()) << *trail.problem();
  // Builds a new array at every call, so two tables with the same rates are still separate
  // objects.
  const auto table = [](std::vector<double> rates) {
    runtime::Value list = runtime::Value::newArray();
    for (const double rate : rates) list.mutableArray().push_back(runtime::Value(rate));
    return list;
  };
  RateChange change;
  change.source = "script";
  change.note = "ticket \"4711\" \\ a\tb";
  change.printerDate = "2026-12-21";
  change.before = table({22, 7, 0, 3});
  ASSERT_FALSE(trail.attempt(change));
  // Taken after the attempt, so that the later lines are compared with the id the change had then.
  const std::string id = change.id;

  // What each step changes, and the fields its line must then carry (the id aside).
  struct Step {
    const char* name;
    std::function<void(RateChange&)> change;
    // JSON holding just the fields this step checks; fields left out are not compared, apart from
    // the id, version and source checked for every line.
    const char* fields;
  };
  // The steps work on one RateChange and add up, so their order matters: "another note" expects
  // the before table that earlier steps left, and the last step still expects port 2.
  const Step steps[] = {
      {"the outcome of the attempt",
       [&](RateChange& c) {
         c.after = table({23, 8, 0, 5});
         c.changed = true;
         c.result = "programmed";
         c.code = 0;
         c.printerDate = "2026-12-22";
       },
       R"({"port":1,"device":"/dev/ttyUSB0","set":"new","note":"ticket \"4711\" \\ a\tb",
           "printer_date":"2026-12-22","before":[22,7,0,3],"after":[23,8,0,5],"changed":true,
           "result":"programmed","code":0,"printer_error":null})"},
      {"a refusal with the printer's number",
       [](RateChange& c) {
         // A control character may not stand bare in a JSON string, so the line must carry it as
         // an escape.
         c.changed = false;
         c.result = "refused \x01";
         c.code = -5;
         c.printerError = 37.5;
         c.printerDate.reset();
       },
       R"({"port":1,"device":"/dev/ttyUSB0","set":"new","note":"ticket \"4711\" \\ a\tb",
           "printer_date":null,"before":[22,7,0,3],"after":[23,8,0,5],"changed":false,
           "result":"refused \u0001","code":-5,"printer_error":37.5})"},
      {"the table before, read again",
       [&](RateChange& c) {
         // Only the before table changes here, so a line that repeated the earlier text of that
         // table would still show 22,7,0,3 and fail.
         c.before = table({23, 8, 0, 5});
       },
       R"({"before":[23,8,0,5],"after":[23,8,0,5]})"},
      {"the same table in another array",
       [&](RateChange& c) {
         // The contents are equal but the array is new, so the line must come out the same
         // whichever object holds the rates.
         c.before = table({23, 8, 0, 5});
       },
       R"({"before":[23,8,0,5]})"},
      {"another note", [](RateChange& c) { c.note = "ticket 4712"; },
       R"({"note":"ticket 4712","before":[23,8,0,5]})"},
      {"unknown whether it changed, and no code",
       [](RateChange& c) {
         // Emptied optionals must be written as null. For "changed" this gives three states: true,
         // false and unknown.
         c.changed.reset();
         c.code.reset();
         c.printerError.reset();
       },
       R"({"changed":null,"code":null,"printer_error":null})"},
      {"another port and set",
       [](RateChange& c) {
         c.port = 2;
         c.set = RateSet::kOld;
       },
       R"({"port":2,"device":"/dev/serial/by-id/usb-\ufffd-port0","set":"old"})"},
      {"another id", [](RateChange& c) { c.id = "other"; }, R"({"id":"other","port":2})"},
  };
  // A value that is unknown still has its key, so this list holds for every line, whatever the
  // step cleared.
  const std::vector<std::string> order = {
      "time",    "id",     "host", "user",          "source", "port",
      "device",  "set",    "note", "printer_date",  "before", "after",
      "changed", "result", "code", "printer_error", "version"};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(change);
    ASSERT_FALSE(trail.record(change));
  }
  std::ifstream in(place.path);
  std::vector<nlohmann::ordered_json> lines;
  for (std::string text; std::getline(in, text);) {
    // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them,
    // and the order could not be checked.
    lines.push_back(nlohmann::ordered_json::parse(text, nullptr, false));
    ASSERT_FALSE(lines.back().is_discarded()) << text;
  }
  // The attempt writes the first line and each step one more, so line i belongs to steps[i - 1].
  ASSERT_EQ(lines.size(), 1 + std::size(steps));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    SCOPED_TRACE(i == 0 ? "the attempt" : steps[i - 1].name);
    std::vector<std::string> keys;
    for (const auto& item : line.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, order);
    EXPECT_EQ(line["version"], "9.9.9");
    EXPECT_EQ(line["source"], "script");
    if (i == 0) {
      EXPECT_EQ(line["id"], id);
      continue;
    }
    const auto fields = nlohmann::ordered_json::parse(steps[i - 1].fields);
    // The id must stay that of the attempt until a step sets another, which ties the outcome to
    // its attempt.
    if (!fields.contains("id")) {
      EXPECT_EQ(line["id"], id);
    }
    // Numbers compare by value whatever their JSON type, so an expected 22 matches a rate written
    // as 22.0.
    for (const auto& item : fields.items()) EXPECT_EQ(line[item.key()], item.value()) << item.key();
  }
}

// The record removed or replaced under a running program: the next line goes to the file at
// the record's place, opened again with every check of the start, or is refused with why.
TEST(AuditTrail, ARecordRemovedUnderTheProgramIsOpenedAgainWithTheSameChecks) {
  struct Case {
    const char* name;
    // What happens to the file between the attempt and the outcome, while the trail is still in
    // use.
    std::function<void(const std::string& path, const std::string& elsewhere)> meanwhile;
    std::string why;  // after the path; "" when written
  };
  const Case cases[] = {
      {"removed", [](const std::string& path, const std::string&) { ::unlink(path.c_str()); }, ""},
      {"renamed away",
       [](const std::string& path, const std::string& elsewhere) {
         ::rename(path.c_str(), elsewhere.c_str());
       },
       ""},
      {"replaced by a link",
       [](const std::string& path, const std::string& elsewhere) {
         // Creates the target empty, so the read through the link below finds a file and would
         // show whatever had been written to it.
         std::ofstream(elsewhere) << "";
         ::unlink(path.c_str());
         ::symlink(elsewhere.c_str(), path.c_str());
       },
       ": no longer the file that was opened, and opening it again failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    AuditPlace place;
    place.path = folder.file("audit.jsonl");
    const std::string elsewhere = folder.file("elsewhere");
    AuditTrail trail(place, "9.9.9", [](int) { return std::string("/dev/ttyUSB0"); });
    RateChange change;
    // Has the record open and a first line written before the file is taken away.
    ASSERT_EQ(trail.attempt(change), std::nullopt);
    c.meanwhile(place.path, elsewhere);
    change.result = "programmed";
    const auto failure = trail.record(change);
    std::ifstream in(place.path);
    std::ostringstream text;
    text << in.rdbuf();
    if (c.why.empty()) {
      EXPECT_EQ(failure, std::nullopt);
      // The whole text is parsed as one value, so it succeeds only if the new file holds a single
      // line: the attempt's line went with the old file and is not written again.
      const auto line = nlohmann::json::parse(text.str(), nullptr, false);
      EXPECT_TRUE(line.is_object()) << text.str();
      if (line.is_object()) {
        EXPECT_EQ(line["result"], "programmed");
        EXPECT_EQ(line["id"], change.id);
      }
    } else {
      // rfind with position 0 tests for a prefix; the reason that follows it is left open. If no
      // failure came back, the empty string does not match and the check fails.
      EXPECT_EQ(failure.value_or("").rfind(place.path + c.why, 0), 0U) << failure.value_or("");
      EXPECT_EQ(text.str(), "") << "nothing through the link";
    }
  }
}

}  // namespace
}  // namespace app
