// What the system says about an open, a read or a write comes out as the reasons the layers
// above already word, with the system's own words beside them.
#include "serial/windows/windows_text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace serial::windows {
namespace {

TEST(WindowsErrors, ComeOutAsTheReasonsTheProgramWords) {
  struct Case {
    DWORD error;
    int errnoValue;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},    // \\.\COM9 on a PC without it
      {ERROR_PATH_NOT_FOUND, ENOENT},    //
      {ERROR_ACCESS_DENIED, EBUSY},      // another program has the port
      {ERROR_SHARING_VIOLATION, EBUSY},  //
      {ERROR_INVALID_FUNCTION, ENOTTY},  // a device that is no serial port
      {ERROR_DEVICE_REMOVED, EIO},       // the adapter pulled out
      {ERROR_OPERATION_ABORTED, EIO},    //
      {ERROR_HANDLE_DISK_FULL, ENOSPC},  // the wire log's disk
      {ERROR_NOT_ENOUGH_MEMORY, EIO},    // anything else
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errnoOf(c.error), c.errnoValue) << c.error;
  }
}

TEST(WindowsErrors, TheSystemsWordsComeWithoutTheLineBreak) {
  for (const DWORD error : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}}) {
    const std::string text = systemMessage(error);
    EXPECT_FALSE(text.empty()) << error;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

TEST(WindowsPaths, AreUtf16AndNothingForTextThatIsNotUtf8) {
  EXPECT_EQ(wide(R"(\\.\COM12)"), LR"(\\.\COM12)");
  EXPECT_EQ(wide("C:\\U\u017Cytkownik\\audit.jsonl"), L"C:\\U\u017Cytkownik\\audit.jsonl");
  EXPECT_EQ(wide("\xC5"), L"");
  EXPECT_EQ(wide(""), L"");
}

}  // namespace
}  // namespace serial::windows
