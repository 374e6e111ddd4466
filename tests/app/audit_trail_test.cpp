// Where the audit record goes, and appends from several programs at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "records/audit_trail.hpp"
#include "tests/support/temp_folder.hpp"

namespace app {
namespace {

TEST(AuditPlace, FollowsTheOptionsThenTheBaseDirectoryRules) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool off;
    std::map<std::string, std::string> env;
    bool enabled;
    std::string path;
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
    const AuditPlace place = auditPlace(c.file, c.off, [&c](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(place.enabled, c.enabled);
    EXPECT_EQ(place.path, c.path);
    EXPECT_EQ(place.makeFolders, c.makeFolders);
  }
}

TEST(AuditAppend, MakesTheMissingStateFoldersPrivateAndAppends) {
  test_support::TempFolder folder;
  const std::string path = folder.file("state/taksor/audit.jsonl");
  ASSERT_EQ(appendRecord(path, "{\"n\":1}\n", true), std::nullopt);
  ASSERT_EQ(appendRecord(path, "{\"n\":2}\n", true), std::nullopt);
  for (const char* made : {"state", "state/taksor"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.file(made).c_str(), &info), 0);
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
  EXPECT_EQ(appendRecord(folder.file("none/audit.jsonl"), "{}\n"),
            folder.file("none/audit.jsonl") + ": No such file or directory");
}

TEST(AuditAppend, TwoProgramsAppendingAtOnceNeverMixInsideALine) {
  test_support::TempFolder folder;
  const std::string path = folder.file("audit.jsonl");
  constexpr int kLines = 150;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      char go = 0;
      if (::read(start[0], &go, 1) != 0) ::_exit(3);  // both start when the pipe closes
      // Longer than a page and than PIPE_BUF, so that only one write() keeps a line whole.
      const std::string filler(9000, static_cast<char>('a' + writer));
      for (int n = 0; n < kLines; ++n) {
        const std::string line =
            nlohmann::json{{"writer", writer}, {"n", n}, {"filler", filler}}.dump() + "\n";
        if (appendRecord(path, line)) ::_exit(2);
      }
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t pid : writers) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::ifstream in(path);
  int next[2] = {0, 0};
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << "line " << lines << " does not parse";
    const int writer = record["writer"];
    EXPECT_EQ(record["n"], next[writer]++) << "each writer's lines in its order";
  }
  EXPECT_EQ(lines, 2 * kLines);
}

}  // namespace
}  // namespace app
