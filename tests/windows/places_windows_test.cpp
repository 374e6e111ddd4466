// Where the Windows program looks for its configuration and puts its record, by the folders
// Windows names in the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/config_file.hpp"
#include "records/audit_trail.hpp"

namespace app {
namespace {

using Environment = std::map<std::string, std::string>;

// The returned function keeps a reference to the map, and its pointers lead into the map's
// strings, so the map must outlive both. A temporary map lasts just to the end of the full
// expression that calls lookup(). A name not in the map gives nullptr, as for an unset variable.
EnvironmentLookup lookup(const Environment& values) {
  return [&values](const char* name) -> const char* {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.c_str();
  };
}

TEST(WindowsPlaces, TheConfigurationIsTheMachinesThenTheUsers) {
  struct Case {
    const char* name;
    Environment env;
    std::vector<std::string> files;
  } cases[] = {
      {"both folders",
       {{"PROGRAMDATA", R"(C:\ProgramData)"}, {"APPDATA", R"(C:\Users\kasa\AppData\Roaming)"}},
       {R"(C:\ProgramData\taksor\taksor.conf)",
        R"(C:\Users\kasa\AppData\Roaming\taksor\taksor.conf)"}},
      {"a closing separator, a profile on a share",
       {{"PROGRAMDATA", R"(D:\Data\)"}, {"APPDATA", R"(\\serwer\profile\kasa)"}},
       {R"(D:\Data\taksor\taksor.conf)", R"(\\serwer\profile\kasa\taksor\taksor.conf)"}},
      {"the tests' system file first",
       {{"TAKSOR_SYSTEM_CONFIG", R"(C:\t\system.conf)"}, {"PROGRAMDATA", R"(C:\ProgramData)"}},
       {R"(C:\t\system.conf)"}},
      {"a relative folder or none is no place", {{"APPDATA", R"(AppData\Roaming)"}}, {}},
      {"nothing set", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(configFiles(lookup(c.env)), c.files);
  }
}

// Both profile folders are set, so that a record put under the roaming one would show.
TEST(WindowsPlaces, TheRecordIsTheUsersLocalOne) {
  const Environment env = {{"LOCALAPPDATA", R"(C:\Users\kasa\AppData\Local)"},
                           {"APPDATA", R"(C:\Users\kasa\AppData\Roaming)"}};
  AuditPlace place;
  defaultRecordPlace(lookup(env), place);
  EXPECT_EQ(place.path, R"(C:\Users\kasa\AppData\Local\taksor\audit.jsonl)");
  EXPECT_EQ(place.noPlace, "");

  // Without the variable the path stays empty and noPlace carries the reason; just one of the two
  // is filled in either case.
  AuditPlace none;
  defaultRecordPlace(lookup({}), none);
  EXPECT_EQ(none.path, "");
  EXPECT_EQ(none.noPlace, "no folder for the audit record: LOCALAPPDATA is not set");
}

}  // namespace
}  // namespace app
