/*
 * Writes small configuration files into a fresh temporary folder and reads them back, one at a
 * time through readConfigFile or several in turn through loadConfiguration. Lines that are taken
 * show up in the Settings; a refusal comes back as an error whose file and line are checked, and
 * whose text describe() makes. Order matters in loadConfiguration: a later file overrides single
 * keys of an earlier one, and an error ends the reading. The last test reads no file: it gives
 * configFiles an invented environment and compares the paths it names.
 */
#include "config/config_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace app {
namespace {

namespace fs = std::filesystem;

// Every test gets a folder of its own, so names such as t.conf cannot meet between tests, and
// links, modes and sockets made in it go away with it.
class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a string it can write to. The folder it makes
    // has mode 0700, so the refusals tested below come from what a case changes and not from this
    // folder.
    std::string pattern = (fs::temp_directory_path() / "taksor-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Missing parent folders are made first, so "home/taksor.conf" works as a name. The stream is a
  // temporary that closes at the end of its statement, so the text is on disk before the path is
  // returned. Writing to a name again replaces its text, which the loops below rely on.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// com1 is in the system file and in the extra one, so the extra one's /dev/ttyUSB1 stands. com2
// comes from the user's file, and log survives from the system's because no later file names it.
TEST_F(ConfigFiles, LaterFilesWinKeyByKey) {
  const std::string system =
      write("etc/taksor.conf", "com1 = /dev/ttyS0\ncom2 = /dev/ttyS1\nlog = /var/log/t.log\n");
  const std::string user = write("home/taksor.conf", "com2 = /dev/ttyUSB0\naudit = /a.jsonl\n");
  const std::string extra = write("extra.conf", "com1 = /dev/ttyUSB1\n");

  const Configuration all = loadConfiguration({system, user}, extra);
  // The streamed text is evaluated only when the assertion fails, which is just when the error
  // holds a value to dereference.
  ASSERT_FALSE(all.error) << describe(*all.error);
  EXPECT_EQ(all.settings.devices[0], "/dev/ttyUSB1");
  EXPECT_EQ(all.settings.devices[1], "/dev/ttyUSB0");
  EXPECT_EQ(all.settings.devices[2], std::nullopt);
  EXPECT_EQ(all.settings.log, "/var/log/t.log");
  EXPECT_EQ(all.settings.audit, "/a.jsonl");

  // Neither file needs to exist, except the one named on the command line.
  const Configuration none = loadConfiguration({path("nothing"), path("no/such")}, std::nullopt);
  EXPECT_FALSE(none.error);
  EXPECT_EQ(none.settings.devices[0], std::nullopt);
  const Configuration missing = loadConfiguration({system}, path("absent.conf"));
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->file, path("absent.conf"));
  EXPECT_EQ(missing.error->line, 0);
  EXPECT_NE(describe(*missing.error).find("No such file"), std::string::npos);
}

TEST_F(ConfigFiles, CommentsBlanksAndLineEndings) {
  // A '#' opens a comment at the start of a line or after a blank, so the one in usb-X#1 belongs
  // to the value. Blanks around a key and a value are dropped, as is the CR of a CRLF ending, but
  // the blank inside "wire log.txt" is kept.
  const std::string file = write("c.conf",
                                 "# the shop's till\n"
                                 "\n"
                                 "   # indented comment\n"
                                 "\tcom1\t=\t/dev/ttyUSB0   # by the till\n"
                                 "com2=/dev/serial/by-id/usb-X#1\r\n"
                                 "com3 = /dev/pts/4\r\n"
                                 "log = /tmp/wire log.txt\n"
                                 "audit = /tmp/a.jsonl");  // no newline at the end
  Settings settings;
  const auto error = readConfigFile(file, true, settings);
  ASSERT_FALSE(error) << describe(*error);
  EXPECT_EQ(settings.devices[0], "/dev/ttyUSB0");
  EXPECT_EQ(settings.devices[1], "/dev/serial/by-id/usb-X#1");  // no blank before '#'
  EXPECT_EQ(settings.devices[2], "/dev/pts/4");
  EXPECT_EQ(settings.devices[3], std::nullopt);
  EXPECT_EQ(settings.log, "/tmp/wire log.txt");
  EXPECT_EQ(settings.audit, "/tmp/a.jsonl");
}

// "~" in a path is the home, never a folder of that name; the note is kept as written.
TEST_F(ConfigFiles, TildeIsTheHomeOrAnErrorNamingTheLine) {
  struct Case {
    const char* text;
    // This is passed to readConfigFile as the home, so the result does not hang on who runs the
    // test. An empty string means that there is none.
    std::string home;
    std::optional<std::string> audit;
    std::string error;  // "" when the line is taken
  };
  // Only a bare ~ and a leading ~/ are expanded. ~anna is refused even though the home given is
  // /home/anna, since no other user's home is looked up.
  const Case cases[] = {
      {"audit = ~/state/audit.jsonl", "/home/anna", "/home/anna/state/audit.jsonl", ""},
      {"log = ~", "/home/anna", std::nullopt, ""},
      {"note = ~ ticket 7", "", std::nullopt, ""},
      {"audit = ~/a.jsonl", "", std::nullopt,
       ":1: '~' stands for the home, and there is none (HOME is unset)"},
      {"com1 = ~anna/tty", "/home/anna", std::nullopt,
       ":1: '~anna' is not expanded: write the whole path, or ~/ for the home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file = write("t.conf", c.text);
    Settings settings;
    const auto error = readConfigFile(file, true, settings, c.home);
    if (!c.error.empty()) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(describe(*error), file + c.error);
      continue;
    }
    ASSERT_FALSE(error) << describe(*error);
    // For the rows with log and note this shows only that nothing landed in audit. What those two
    // keys become is checked below the loop.
    EXPECT_EQ(settings.audit, c.audit);
  }
  Settings settings;
  ASSERT_FALSE(
      readConfigFile(write("n.conf", "log = ~\nnote = ~ ticket 7"), true, settings, "/home/anna"));
  EXPECT_EQ(settings.log, "/home/anna");
  EXPECT_EQ(settings.note, "~ ticket 7");
}

TEST_F(ConfigFiles, EachBadLineNamesFileAndLine) {
  struct Case {
    std::string line;
    std::string message;
  };
  // The NUL row gives its length, 20, because a string built from a plain literal would end at the
  // NUL, after 15 characters. In the row with "# later" nothing is left of the value once the
  // comment is cut off. Keys are case-sensitive, so COM1 is unknown.
  const Case cases[] = {
      {"com1 /dev/ttyUSB0", "expected key = value"},
      {"= /dev/ttyUSB0", "expected key = value"},
      {"com5 = /dev/ttyUSB0", "unknown key 'com5'"},
      {"COM1 = /dev/ttyUSB0", "unknown key 'COM1'"},
      {"speed = 9600", "unknown key 'speed'"},
      {"com1 =", "'com1' needs a value"},
      {"log =    # later", "'log' needs a value"},
      {std::string("com2 = /dev/tty\0USB0", 20), "NUL byte"},
      {"audit\x1b[2J = x", "unknown key 'audit\\x1B[2J'"},
      {"note = " + std::string(501, 'x'), "the note is too long: 501 characters, at most 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The bad line comes third, behind a comment and a good line, so the expected number 3 also
    // shows that comment lines are counted.
    const std::string file =
        write("bad.conf", "# fine\ncom1 = /dev/ttyS0\n" + c.line + "\ncom2=x\n");
    Settings settings;
    // The file is read as an optional one: that excuses its absence, but not a bad line in it.
    const auto error = readConfigFile(file, false, settings);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->file, file);
    EXPECT_EQ(error->line, 3);
    const std::string text = describe(*error);
    // rfind with position 0 looks only at the start, so this asks whether the text begins with the
    // file and line.
    EXPECT_EQ(text.rfind(file + ":3: ", 0), 0U) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "control bytes reach stderr escaped";
  }

  // A bad line in an earlier file stops the reading there.
  const std::string bad = write("etc.conf", "com1 = /a\nnonsense\n");
  const std::string good = write("user.conf", "com1 = /b\n");
  const Configuration config = loadConfiguration({bad, good}, std::nullopt);
  ASSERT_TRUE(config.error);
  EXPECT_EQ(config.error->file, bad);
  EXPECT_EQ(config.error->line, 2);
}

// A file that someone else could have written, or swapped through a folder above it, is refused
// with the reason, whether it is the system's, the user's or --config's, before a line of it is
// used: with `log = ...` it would choose the file that root appends the wire log to.
TEST_F(ConfigFiles, AFileOthersCouldWriteOrSwapIsRefusedWithTheReason) {
  // 65534 is the customary id of the user nobody. Giving a file away with chown takes root's
  // rights, so the rows that do it count on them.
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    // Called when the row's turn comes, so the files, links and modes of a row are made just
    // before they are read.
    std::function<std::string()> make;  // the file to read
    std::string reason;                 // "" when it is believed; DIR stands for the test's folder
  };
  const Case cases[] = {
      {"the user's own, 0644", [&] { return write("own.conf", "log = /w\n"); }, ""},
      {"writable by others",
       [&] {
         std::string file = write("others.conf", "log = /root/secret\n");
         ::chmod(file.c_str(), 0666);
         return file;
       },
       "DIR/others.conf: others may write to the file"},
      {"writable by its group",
       [&] {
         std::string file = write("group.conf", "log = /w\n");
         ::chmod(file.c_str(), 0664);
         return file;
       },
       "DIR/group.conf: its group may write to the file"},
      {"another user's",
       [&] {
         std::string file = write("nobody.conf", "log = /w\n");
         EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
         return file;
       },
       "DIR/nobody.conf: the file belongs to another user"},
      {"in a folder others may write to",
       [&] {
         std::string file = write("open/x.conf", "log = /w\n");
         ::chmod(path("open").c_str(), 0777);
         return file;
       },
       "DIR/open: others may write to the folder"},
      {"in a sticky folder others may write to",
       [&] {
         // The folder is as open as the one above, but its sticky bit lets only the owner of a
         // file, the owner of the folder or root rename or remove that file. Nobody else can swap
         // it, so it is believed.
         std::string file = write("sticky/x.conf", "log = /w\n");
         ::chmod(path("sticky").c_str(), 01777);
         return file;
       },
       ""},
      {"in another user's folder",
       [&] {
         std::string file = write("theirs/x.conf", "log = /w\n");
         EXPECT_EQ(::chown(path("theirs").c_str(), kNobody, kNobody), 0);
         return file;
       },
       "DIR/theirs: the folder belongs to another user"},
      {"a link that lies where others may write",
       [&] {
         // The target and its folder are in order here. What is open is the folder in which the
         // link lies: whoever may write there can point the name at another file.
         write("good.conf", "log = /w\n");
         fs::create_directories(path("links"));
         fs::create_symlink(path("good.conf"), path("links/x.conf"));
         ::chmod(path("links").c_str(), 0777);
         return path("links/x.conf");
       },
       "DIR/links: others may write to the folder"},
      {"a link to a file others may write",
       [&] {
         // Mode 0646 lets others write but not the group, so the reason has to speak of others. It
         // also has to name the target, although the path that is read is the link's.
         std::string file = write("open-target.conf", "log = /w\n");
         ::chmod(file.c_str(), 0646);
         fs::create_symlink(file, path("to-open.conf"));
         return path("to-open.conf");
       },
       "DIR/open-target.conf: others may write to the file"},
  };
  // The reason names the resolved path, while the text before it repeats the path as it was given.
  // The two differ when the temporary folder is itself reached through a link.
  const std::string dir = fs::canonical(dir_).string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.make();
    for (const bool required : {false, true}) {
      Settings settings;
      const auto error = readConfigFile(file, required, settings);
      if (c.reason.empty()) {
        EXPECT_FALSE(error) << describe(*error);
        EXPECT_EQ(settings.log, "/w");
        continue;
      }
      ASSERT_TRUE(error);
      std::string reason = c.reason;
      // replace() throws if DIR is not found, so a reason that is not empty must contain it.
      reason.replace(reason.find("DIR"), 3, dir);
      EXPECT_EQ(describe(*error), file + ": not used, anyone could have written it: " += reason);
      EXPECT_FALSE(error->passedOver);
      EXPECT_FALSE(settings.log) << "a line of it was used";
    }
  }
  // Among the files read in turn, it stops the run as a bad line does, not as a warning.
  const std::string open = write("etc/open.conf", "log = /root/secret\n");
  ::chmod(open.c_str(), 0666);
  const Configuration loaded = loadConfiguration({open, write("user.conf", "com1 = /b\n")}, {});
  ASSERT_TRUE(loaded.error);
  EXPECT_EQ(loaded.error->file, open);
  EXPECT_TRUE(loaded.warnings.empty());
  EXPECT_FALSE(loaded.settings.log);
}

TEST_F(ConfigFiles, WhatIsNoRegularFileIsRefusedEvenWhenOptional) {
  fs::create_directories(path("a-directory"));
  // Binding the socket is what creates a.sock in the folder, and closing the descriptor leaves
  // that entry behind for the test.
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = path("a.sock");
  // Strictly less, so that one byte of the field stays zero: copy() adds no terminator, and the
  // zeroed address supplies it.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listening);
  fs::create_symlink("/dev/null", path("to-null"));
  // Past the limit, a regular file is refused too: it is no configuration.
  const std::string large = write("large.conf", std::string((1 << 20) + 1, '#'));

  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {path("a-directory"), "not a regular file (a directory)"},
      {"/dev/zero", "not a regular file (a character device)"},
      {path("to-null"), "not a regular file (a character device)"},
      {socketPath, "not a regular file (a socket)"},
      {large, "larger than 1 MiB"},
  };
  // /dev/zero never comes to an end, so the kind of file has to be settled before the contents are
  // read. A link is judged by its target: to-null counts as a character device.
  for (const auto& c : cases) {
    for (const bool required : {false, true}) {
      Settings settings;
      const auto error = readConfigFile(c.path, required, settings);
      ASSERT_TRUE(error) << c.path;
      EXPECT_EQ(error->line, 0);
      EXPECT_FALSE(error->passedOver);
      EXPECT_EQ(describe(*error), c.path + ": cannot read the configuration: " + c.reason);
    }
  }
}

TEST(ConfigFileLocations, SystemThenUser) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> files;
  };
  // A relative XDG_CONFIG_HOME is passed over in favour of .config in the home. With neither
  // variable set there is no user file at all, and an empty TAKSOR_SYSTEM_CONFIG counts as unset.
  const Case cases[] = {
      {{{"HOME", "/home/kasa"}}, {"/etc/taksor.conf", "/home/kasa/.config/taksor/taksor.conf"}},
      {{{"HOME", "/home/kasa"}, {"XDG_CONFIG_HOME", "/cfg"}},
       {"/etc/taksor.conf", "/cfg/taksor/taksor.conf"}},
      {{{"HOME", "/home/kasa"}, {"XDG_CONFIG_HOME", "relative"}},
       {"/etc/taksor.conf", "/home/kasa/.config/taksor/taksor.conf"}},
      {{{"TAKSOR_SYSTEM_CONFIG", "/tmp/t/system.conf"}}, {"/tmp/t/system.conf"}},
      {{{"TAKSOR_SYSTEM_CONFIG", ""}}, {"/etc/taksor.conf"}},
  };
  for (const auto& c : cases) {
    // Stands in for getenv, with nullptr for a variable that is not set. The pointers lead into
    // the row's own map, which outlives the call.
    const auto files = configFiles([&](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(files, c.files);
  }
}

}  // namespace
}  // namespace app
