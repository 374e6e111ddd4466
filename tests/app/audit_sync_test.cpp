// A record counts once it is on the disk: each append is synced after its line is written,
// and a new file's folder too, so that its name survives a power cut.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "records/record_file.hpp"
#include "records/record_lines.hpp"
#include "tests/app/sync_recorder.hpp"
#include "tests/support/temp_folder.hpp"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

auto synced(const std::string& path, std::size_t size) {
  return AllOf(Field(&test::Sync::path, path), Field(&test::Sync::size, size));
}

TEST(AuditAppend, EachRecordIsOnTheDiskWhenTheAppendReturns) {
  test_support::TempFolder folder;
  const std::string real = std::filesystem::canonical(folder.path()).string();
  const std::string path = folder.file("state/taksor/audit.jsonl");
  const std::string file = real + "/state/taksor/audit.jsonl";
  const std::string first = "{\"n\":1}\n";
  const std::string second = "{\"n\":22}\n";
  test::SyncRecorder recorder;

  // Opened at start: a new file's name is on the disk before the printer is asked anything.
  std::string error;
  const runtime::UniqueFd fd = openRecordFile(path, true, error);
  ASSERT_TRUE(fd) << error;
  EXPECT_THAT(recorder.take(), ElementsAre(Field(&test::Sync::path, real + "/state/taksor")));

  ASSERT_EQ(appendLine(fd.get(), first), std::nullopt);
  EXPECT_THAT(recorder.take(), ElementsAre(synced(file, first.size())));
  ASSERT_EQ(appendLine(fd.get(), second), std::nullopt);
  EXPECT_THAT(recorder.take(), ElementsAre(synced(file, first.size() + second.size())));
}

}  // namespace
}  // namespace app
