// A record counts once it is on the disk: each append is synced after its line is written,
// and a new file's folder too, so that its name survives a power cut.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "records/audit_trail.hpp"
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
  const std::string first = "{\"n\":1}\n";
  const std::string second = "{\"n\":22}\n";
  test::SyncRecorder recorder;

  ASSERT_EQ(appendRecord(path, first, true), std::nullopt);
  EXPECT_THAT(recorder.take(), ElementsAre(synced(real + "/state/taksor/audit.jsonl", first.size()),
                                           Field(&test::Sync::path, real + "/state/taksor")));

  ASSERT_EQ(appendRecord(path, second, true), std::nullopt);
  EXPECT_THAT(recorder.take(), ElementsAre(synced(real + "/state/taksor/audit.jsonl",
                                                  first.size() + second.size())));
}

}  // namespace
}  // namespace app
