// The configuration files on Windows: only a file on a disk is read, a device name never
// opened, a missing optional file passed over, and ~ is the user's profile.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "config/config_file.hpp"

namespace app {
namespace {

std::string temporaryFolder() {
  wchar_t name[MAX_PATH] = {};
  GetTempFileNameW(std::filesystem::temp_directory_path().c_str(), L"tkc", 0, name);
  const std::filesystem::path path(name);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  return path.string();
}

TEST(WindowsConfigRead, OnlyAFileOnADiskIsRead) {
  const std::string folder = temporaryFolder();
  const std::string file = folder + "\\taksor.conf";
  std::ofstream(file, std::ios::binary) << "com1 = COM7\r\nnote = kasa 2\r\nlog = ~\\wire.log\r\n";
  std::string big(1100000, '#');
  std::ofstream(folder + "\\big.conf", std::ios::binary) << big;
  struct Case {
    std::string path;
    bool required;
    std::string message;  // "" when read without an error
  } cases[] = {
      {file, true, ""},
      {folder + "\\none.conf", false, ""},
      {folder + "\\none.conf", true, "cannot read the configuration: No such file or directory"},
      {folder, true, "cannot read the configuration: not a regular file (a directory)"},
      {R"(\\.\COM1)", true,
       "cannot read the configuration: not a regular file (a character device)"},
      {folder + "\\big.conf", true, "cannot read the configuration: larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    Settings settings;
    const auto error = readConfigFile(c.path, c.required, settings, R"(C:\Users\kasa)");
    EXPECT_EQ(error ? error->message : std::string(), c.message) << c.path;
    if (c.path == file) {
      EXPECT_EQ(settings.devices[0], "COM7");
      EXPECT_EQ(settings.note, "kasa 2");  // the CR of the line's end is no part of it
      EXPECT_EQ(settings.log, R"(C:\Users\kasa\wire.log)");
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(WindowsConfigRead, TheHomeIsTheUsersProfile) {
  const std::map<std::string, std::string> env = {{"USERPROFILE", R"(C:\Users\kasa)"},
                                                  {"HOME", "/home/kasa"}};
  const EnvironmentLookup lookup = [&env](const char* name) -> const char* {
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(homeFolder(lookup), R"(C:\Users\kasa)");
  EXPECT_EQ(homeFolder([](const char*) -> const char* { return nullptr; }), "");
}

}  // namespace
}  // namespace app
