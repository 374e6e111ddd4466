// The Windows console behind the console layer (app/console/windows_console.hpp), read back
// from the console's own screen buffer: the picture, a resize that redraws it whole, a window
// smaller than 80x25 that gets the notice, and the user's buffer given back.
// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <string>

#include "app/console/keys.hpp"
#include "app/console/windows_console.hpp"
#include "runtime/tick_clock.hpp"

namespace app {
namespace {

HANDLE activeBuffer() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

std::wstring rowText(HANDLE buffer, SHORT row, DWORD length) {
  std::wstring text(length, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(buffer, text.data(), length, {0, row}, &read);
  text.resize(read);
  return text;
}

void resizeEvent(SHORT cols, SHORT rows) {
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  INPUT_RECORD record{};
  record.EventType = WINDOW_BUFFER_SIZE_EVENT;
  record.Event.WindowBufferSizeEvent.dwSize = {cols, rows};
  DWORD written = 0;
  WriteConsoleInputW(in, &record, 1, &written);
  CloseHandle(in);
}

Screen pictureWith(std::string_view text) {
  Screen screen;
  for (std::size_t i = 0; i < text.size(); ++i)
    screen.at(0, static_cast<int>(i)).ch = static_cast<std::uint8_t>(text[i]);
  return screen;
}

TEST(WindowsConsole, APictureOfItsOwnRedrawnOnAResizeAndTheUsersBufferBack) {
  const HANDLE user = activeBuffer();
  DWORD done = 0;
  WriteConsoleOutputCharacterW(user, L"USER-TEXT", 9, {0, 0}, &done);

  runtime::ManualTickClock clock;
  std::string error;
  {
    auto console = WindowsConsole::open(clock, error);
    ASSERT_NE(console, nullptr) << error;
    const HANDLE own = activeBuffer();
    console->show(pictureWith("PICTURE"));
    EXPECT_EQ(rowText(own, 0, 7), L"PICTURE");
    EXPECT_NE(rowText(user, 0, 9), L"PICTURE") << "the picture went into the user's buffer";

    // Something else wrote over the picture; a resize draws it whole again.
    WriteConsoleOutputCharacterW(own, L"DAMAGED", 7, {0, 0}, &done);
    resizeEvent(80, 25);
    EXPECT_EQ(console->countTypeAhead(), 0u);
    EXPECT_EQ(rowText(own, 0, 7), L"PICTURE");

    // The window smaller than 80x25: the notice, and keys but Esc do nothing under it.
    const SMALL_RECT small{0, 0, 69, 19};
    ASSERT_TRUE(SetConsoleWindowInfo(own, TRUE, &small));
    resizeEvent(70, 20);
    EXPECT_EQ(console->countTypeAhead(), 0u);
    EXPECT_EQ(rowText(own, 0, 30), L"Za male okno terminala: 70x20.");
    CloseHandle(own);
  }
  EXPECT_EQ(rowText(user, 0, 9), L"USER-TEXT") << "the user's buffer is not back as it was";
  const HANDLE after = activeBuffer();
  EXPECT_EQ(rowText(after, 0, 9), L"USER-TEXT") << "the user's buffer is not the active one";
  CloseHandle(after);
  CloseHandle(user);
}

}  // namespace
}  // namespace app
