// The console input of the Windows console (app/console/windows/console_input.hpp), fed with
// input records written into the console's own input buffer (WriteConsoleInputW), as the
// console writes them for keys and resizes.
// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <vector>

#include "app/console/keys.hpp"
#include "app/console/windows/console_input.hpp"

namespace app {
namespace {

// Builds key, resize and focus records, writes them through the handle of the ConsoleInput under
// test and compares what take() gives back. The fixture first makes sure that the process has a
// real console, since the records need its input buffer. The tests also watch whether the handle
// is signalled, because a program's wait depends on that as much as on the keys.
INPUT_RECORD keyRecord(bool down, WORD virtualKey, wchar_t character, DWORD state = 0) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

INPUT_RECORD resizeRecord(SHORT cols, SHORT rows) {
  INPUT_RECORD record{};
  record.EventType = WINDOW_BUFFER_SIZE_EVENT;
  record.Event.WindowBufferSizeEvent.dwSize = {cols, rows};
  return record;
}

// Stands for the records that are neither key nor resize: take() must pass over it.
INPUT_RECORD focusRecord() {
  INPUT_RECORD record{};
  record.EventType = FOCUS_EVENT;
  record.Event.FocusEvent.bSetFocus = TRUE;
  return record;
}

// Each test opens its own ConsoleInput, but the console's buffer outlives it, so SetUp ends by
// discarding what is left there.
class ConsoleInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A console of this process's own when it was started without one (as under CTest).
    const HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    // CONIN$ names the console even when standard input is redirected, and GetConsoleMode succeeds
    // only on a console's handle.
    const bool console = in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!console) {
      // A process can have one console at most: AllocConsole fails while it is still attached to
      // another.
      FreeConsole();
      ASSERT_TRUE(AllocConsole());
    }
    std::string error;
    input = ConsoleInput::open(error);
    ASSERT_NE(input, nullptr) << error;
    input->discard();
  }
  // A failed ASSERT here leaves only this helper; the calling test runs on.
  void write(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(static_cast<HANDLE>(input->handle()), records.data(),
                                   static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }
  // A timeout of 0 only asks: the handle is signalled as long as unread records are in the buffer.
  bool signalled() {
    return WaitForSingleObject(static_cast<HANDLE>(input->handle()), 0) == WAIT_OBJECT_0;
  }

  std::unique_ptr<ConsoleInput> input;
};

// Eight records give four keys and one flag: the two releases and the focus record leave no trace,
// and the resize between 'a' and Esc does not disturb the order of the keys.
TEST_F(ConsoleInputTest, KeysAndResizesAsTheyCome) {
  EXPECT_FALSE(signalled());
  write({keyRecord(true, VK_UP, 0, ENHANCED_KEY), keyRecord(false, VK_UP, 0, ENHANCED_KEY),
         focusRecord(), keyRecord(true, 'A', L'a'), keyRecord(false, 'A', L'a'),
         resizeRecord(70, 20), keyRecord(true, VK_ESCAPE, 0), keyRecord(true, '7', L'7')});
  EXPECT_TRUE(signalled()) << "a wait on the input wakes";
  const ConsoleEvents events = input->take();
  EXPECT_EQ(events.keys, (std::vector<int>{kKeyUp, 'a', kKeyEsc, '7'}));
  EXPECT_TRUE(events.resized);
  EXPECT_FALSE(signalled()) << "everything was read";
  const ConsoleEvents none = input->take();
  EXPECT_TRUE(none.keys.empty());
  EXPECT_FALSE(none.resized);
}

// One take() must empty the buffer however many reads it needs, here for 150 key presses.
TEST_F(ConsoleInputTest, MoreEventsThanOneReadTakes) {
  std::vector<INPUT_RECORD> records;
  for (int i = 0; i < 150; ++i) records.push_back(keyRecord(true, '1', L'1'));
  write(records);
  EXPECT_EQ(input->take().keys.size(), 150u);
}

// The last key shows that discard() drops only what came before it and leaves the input working.
TEST_F(ConsoleInputTest, DiscardDropsWhatWasTypedAhead) {
  write({keyRecord(true, '1', L'1'), keyRecord(true, '2', L'2'), resizeRecord(80, 25)});
  input->discard();
  EXPECT_FALSE(signalled());
  EXPECT_TRUE(input->take().keys.empty());
  write({keyRecord(true, '3', L'3')});
  EXPECT_EQ(input->take().keys, (std::vector<int>{'3'}));
}

}  // namespace
}  // namespace app
