// The audit record's files on Windows: opened as themselves (no link or junction), lines
// appended whole under the lock by several writers, a torn end, a file replaced under a
// running program, and the index that knows the record by its volume and file index.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "records/record_file.hpp"
#include "records/record_index.hpp"
#include "records/record_io.hpp"
#include "records/record_lines.hpp"

namespace app {
namespace {

// A new folder under the temporary one, removed with what is in it.
class Folder {
 public:
  Folder() {
    wchar_t name[MAX_PATH] = {};
    GetTempFileNameW(std::filesystem::temp_directory_path().c_str(), L"tks", 0, name);
    path_ = name;
    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string operator/(const std::string& name) const { return path_.string() + "\\" + name; }

  static std::wstring wide(const std::string& text) { return {text.begin(), text.end()}; }

 private:
  std::filesystem::path path_;
};

runtime::UniqueFd open(const std::string& path, bool makeFolders = false) {
  std::string error;
  runtime::UniqueFd fd = openRecordFile(path, makeFolders, error);
  EXPECT_TRUE(fd) << error;
  return fd;
}

TEST(WindowsRecordFile, LinesGoInWholeAndAreReadBackInTheMissingFolders) {
  const Folder folder;
  const std::string path = folder / "a\\b\\audit.jsonl";
  const runtime::UniqueFd fd = open(path, true);
  ASSERT_TRUE(fd);
  EXPECT_EQ(appendLine(fd.get(), "{\"n\":1}\n"), std::nullopt);
  EXPECT_EQ(appendLine(fd.get(), "{\"n\":2}\n"), std::nullopt);
  EXPECT_EQ(readRecords(fd.get()).text, "{\"n\":1}\n{\"n\":2}\n");
  EXPECT_EQ(readRecords(fd.get(), 8).text, "{\"n\":2}\n");
  EXPECT_EQ(lineAt(fd.get(), 8), "{\"n\":2}");
  EXPECT_EQ(lineAt(fd.get(), 3), std::nullopt);  // no line begins there
}

TEST(WindowsRecordFile, ATornEndIsLeftOnALineOfItsOwn) {
  const Folder folder;
  const std::string path = folder / "audit.jsonl";
  std::ofstream(path, std::ios::binary) << "{\"n\":1}\n{\"cut";
  const runtime::UniqueFd fd = open(path);
  ASSERT_TRUE(fd);
  EXPECT_EQ(readRecords(fd.get()).text, "{\"n\":1}\n");  // the piece is no line yet
  EXPECT_EQ(appendLine(fd.get(), "{\"n\":2}\n"), std::nullopt);
  EXPECT_EQ(readRecords(fd.get()).text, "{\"n\":1}\n{\"cut\n{\"n\":2}\n");
}

TEST(WindowsRecordFile, AFolderOrAMissingFolderIsNoRecord) {
  const Folder folder;
  CreateDirectoryW(Folder::wide(folder / "folder").c_str(), nullptr);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {folder / "folder", folder / "folder" + ": not a regular file"},
      {folder / "none\\audit.jsonl", folder / "none\\audit.jsonl" + ": No such file or directory"},
      {folder / "", folder / "" + ": not a file name"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(openRecordFile(c.path, false, error)) << c.path;
    EXPECT_EQ(error, c.error);
  }
}

TEST(WindowsRecordFile, ALinkInTheRecordsPlaceIsRefused) {
  const Folder folder;
  const std::string target = folder / "elsewhere.jsonl";
  std::ofstream(target, std::ios::binary) << "";
  const std::string link = folder / "audit.jsonl";
  if (!CreateSymbolicLinkW(Folder::wide(link).c_str(), Folder::wide(target).c_str(), 0))
    GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
  // Wine 8 makes the link but shows no reparse point on it: the check cannot be seen there.
  const DWORD attributes = GetFileAttributesW(Folder::wide(link).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "the system shows no reparse point on a symbolic link";
  std::string error;
  EXPECT_FALSE(openRecordFile(link, false, error));
  EXPECT_EQ(error, link + ": a symbolic link, not the record itself");
}

TEST(WindowsRecordFile, AFileRenamedAndReplacedIsNoLongerTheRecord) {
  const Folder folder;
  const std::string path = folder / "audit.jsonl";
  const runtime::UniqueFd fd = open(path);
  ASSERT_TRUE(fd);
  EXPECT_TRUE(stillAt(fd.get(), path));
  ASSERT_TRUE(MoveFileW(Folder::wide(path).c_str(), Folder::wide(folder / "old.jsonl").c_str()));
  EXPECT_FALSE(stillAt(fd.get(), path));  // nothing there
  std::ofstream(path, std::ios::binary) << "";
  EXPECT_FALSE(stillAt(fd.get(), path));  // another file there
  EXPECT_TRUE(stillAt(fd.get(), folder / "old.jsonl"));
}

// Two programs' handles on one record: every line whole, none lost, in one order or another.
TEST(WindowsRecordFile, TwoWritersTakeTurnsAndNoLineIsLost) {
  const Folder folder;
  const std::string path = folder / "audit.jsonl";
  constexpr int kLines = 200;
  const auto writer = [&path](char who) {
    const runtime::UniqueFd fd = open(path);
    for (int n = 0; n < kLines; ++n)
      EXPECT_EQ(appendLine(fd.get(), std::string(1, who) + std::to_string(n) + "\n"), std::nullopt);
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  const runtime::UniqueFd fd = open(path);
  const std::string text = readRecords(fd.get()).text;
  std::set<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.insert(text.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(lines.size(), 2U * kLines);
  for (int n = 0; n < kLines; ++n) {
    EXPECT_TRUE(lines.count("a" + std::to_string(n))) << n;
    EXPECT_TRUE(lines.count("b" + std::to_string(n))) << n;
  }
}

// Windows' locks keep other handles from the range they lock: the turn must not keep another
// program from reading the record while a line goes in. (Wine does not enforce a lock on
// reads, so under Wine this passes with a lock on the data too.)
TEST(WindowsRecordFile, ARecordWhoseTurnIsTakenCanStillBeRead) {
  const Folder folder;
  const std::string path = folder / "audit.jsonl";
  const runtime::UniqueFd writer = open(path);
  ASSERT_EQ(appendLine(writer.get(), "{\"n\":1}\n"), std::nullopt);
  const runtime::UniqueFd reader = open(path);
  ASSERT_TRUE(record_io::lockFile(writer.get()));
  EXPECT_EQ(readRecords(reader.get()).text, "{\"n\":1}\n");
  EXPECT_EQ(lineAt(reader.get(), 0), "{\"n\":1}");
  record_io::unlockFile(writer.get());
}

// The index holds the record's identity: the next read begins where the last one ended, and
// another file in the record's place is read whole.
TEST(WindowsRecordFile, TheIndexKnowsTheRecordByItsVolumeAndFileIndex) {
  const Folder folder;
  const std::string path = folder / "audit.jsonl";
  {
    const runtime::UniqueFd fd = open(path);
    ASSERT_EQ(appendLine(fd.get(), "{\"n\":1}\n"), std::nullopt);
    const RecordIndex index(path);
    index.store(fd.get(), RecordScan{}, 8);
    const std::vector<RecordText> pieces = index.pieces(fd.get());
    ASSERT_EQ(pieces.size(), 1U);
    EXPECT_EQ(pieces[0].start, 8);
  }
  // Kept under another name, so that its file index is not the new file's; the new file is
  // longer than where the index ended, so that only its identity tells it apart.
  ASSERT_TRUE(MoveFileW(Folder::wide(path).c_str(), Folder::wide(folder / "old.jsonl").c_str()));
  const runtime::UniqueFd other = open(path);
  ASSERT_EQ(appendLine(other.get(), "{\"n\":9}\n{\"n\":10}\n"), std::nullopt);
  const RecordIndex index(path);
  const std::vector<RecordText> pieces = index.pieces(other.get());
  ASSERT_EQ(pieces.size(), 1U);
  EXPECT_EQ(pieces[0].start, 0);
  EXPECT_EQ(pieces[0].text, "{\"n\":9}\n{\"n\":10}\n");
}

}  // namespace
}  // namespace app
