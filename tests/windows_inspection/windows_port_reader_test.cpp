#include "windows_inspection/windows_port_reader.hpp"

// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace windows_inspection {
namespace {

// These tests write the machine's device map, which only a throwaway Wine prefix may have
// written.
bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class SerialCommKey {
 public:
  SerialCommKey() {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                    REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~SerialCommKey() {
    for (const auto& name : written_) RegDeleteValueW(key_, name.c_str());
    if (key_ != nullptr) RegCloseKey(key_);
  }
  SerialCommKey(const SerialCommKey&) = delete;
  SerialCommKey& operator=(const SerialCommKey&) = delete;

  bool opened() const { return key_ != nullptr; }
  // `bytes` of the UTF-16 text, so that a value can be stored without its terminator.
  bool write(const std::wstring& name, const std::wstring& port, DWORD bytes) {
    written_.push_back(name);
    return RegSetValueExW(key_, name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(port.c_str()), bytes) == ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
  std::vector<std::wstring> written_;
};

TEST(WindowsPortReader, TheDeviceMapsPortsAsStored) {
  if (!underWine()) GTEST_SKIP() << "writes HKLM\\HARDWARE\\DEVICEMAP: Wine prefixes only";
  std::string error;
  const auto before = readWindowsPorts(error);
  EXPECT_EQ(error, "");

  SerialCommKey key;
  ASSERT_TRUE(key.opened());
  ASSERT_TRUE(key.write(L"\\Device\\TestSerial9", L"COM9", 4 * sizeof(wchar_t)));  // no NUL
  ASSERT_TRUE(key.write(L"\\Device\\TestSerial12", L"COM12", 6 * sizeof(wchar_t)));
  ASSERT_TRUE(key.write(L"\\Device\\TestEmpty", L"", 0));

  const auto ports = readWindowsPorts(error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(ports.size(), before.size() + 2);
  const auto find = [&](const std::string& name) {
    return std::find_if(ports.begin(), ports.end(),
                        [&](const WindowsPort& p) { return p.portName == name; });
  };
  const auto com9 = find("COM9");
  const auto com12 = find("COM12");
  ASSERT_NE(com9, ports.end());
  ASSERT_NE(com12, ports.end());
  EXPECT_EQ(com9->deviceObject, "\\Device\\TestSerial9");
  EXPECT_EQ(com9->com, 9);
  EXPECT_EQ(com12->deviceObject, "\\Device\\TestSerial12");
  EXPECT_LT(com9, com12) << "sorted by number";
  // SetupAPI has no device behind them.
  EXPECT_FALSE(com9->described);
  EXPECT_EQ(com9->kind, PortKind::kUnknown);
}

TEST(WindowsPortReader, APortIsPresentWhenItsDosDeviceIs) {
  EXPECT_TRUE(portPresent("NUL"));
  EXPECT_TRUE(portPresent("\\\\.\\NUL"));
  // No port is linked into this namespace's Wine: nothing below /dev is a serial device.
  EXPECT_FALSE(portPresent("COM9"));
  EXPECT_FALSE(portPresent("COM1"));
}

}  // namespace
}  // namespace windows_inspection
