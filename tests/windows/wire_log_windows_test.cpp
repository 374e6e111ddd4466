// The wire log's file on Windows: lines appended whole with a line feed alone, by every open.
// (A link in the log's place is refused through the handle's reparse-point attribute; Wine 8
// shows no such attribute for the links CreateSymbolicLinkW makes, so that is not shown here.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "serial/wire_log.hpp"

namespace serial {
namespace {

std::string narrow(const std::wstring& wide) {
  char text[MAX_PATH * 3];
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
  return n > 0 ? std::string(text) : std::string();
}

// A folder of its own under the temporary folder, removed with what it holds.
struct TempFolder {
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path = std::wstring(base) + L"taksor-wire-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path.c_str(), nullptr);
  }
  ~TempFolder() {
    DeleteFileW((path + L"\\wire.log").c_str());
    RemoveDirectoryW(path.c_str());
  }
  std::wstring path;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowsWireLog, AppendsWholeLinesEndingInALineFeed) {
  TempFolder folder;
  const std::string path = narrow(folder.path + L"\\wire.log");
  for (int round = 0; round < 2; ++round) {
    int error = 0;
    auto log = WireLog::open(path, "taksor 1.0.0", error, {}, 4242);
    ASSERT_NE(log, nullptr) << error;
    log->portOpened(R"(\\.\COM1)");
    const unsigned char bytes[] = {0x05};
    log->sent(bytes, 1);
    log->endBurst();
    EXPECT_EQ(log->writeError(), 0);
  }
  const std::string text = contents(path);
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  // Both opens' lines, the second after the first's.
  const std::size_t first = text.find(" > 05 |.|\n");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(" > 05 |.|\n", first + 1), std::string::npos) << text;
  EXPECT_EQ(text.rfind("4242 ", 0), std::string::npos) << "begins with the header";
}

}  // namespace
}  // namespace serial
