/*
 * Reads the serial ports from two Windows sources and hands both to windowsPorts to be joined: the
 * values of the SERIALCOMM key, and the present devices of the Ports class with their properties.
 * Handles are held by owners that close them on every return. Failures of the main calls go into
 * one shared error text that keeps the first, and what was read until then is still used. A
 * property that can't be read just stays empty. The presence check at the end stands apart and
 * asks Windows about a single name.
 */
#include "windows_inspection/windows_port_reader.hpp"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "windows_inspection/registry_text.hpp"

namespace windows_inspection {

namespace {

// The Ports setup class, as devguid.h names it.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// unique_ptr calls this for any pointer but null, so a handle goes into a Key only after its open
// call has succeeded.
struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

struct DeviceListCloser {
  void operator()(HDEVINFO list) const { SetupDiDestroyDeviceInfoList(list); }
};
using DeviceList = std::unique_ptr<std::remove_pointer_t<HDEVINFO>, DeviceListCloser>;

std::string systemText(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast of a pointer to a pointer; LocalFree must release it. IGNORE_INSERTS is needed because no
  // arguments are passed for placeholders in the message.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string words;
  if (length != 0 && text != nullptr) words.assign(reinterpret_cast<const char16_t*>(text), length);
  LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied." with CR LF becomes
  // "Access is denied", which fits after the call's name.
  while (!words.empty() && (words.back() == u'\n' || words.back() == u'\r' || words.back() == u'.'))
    words.pop_back();
  std::string out = utf16ToUtf8(words);
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}

void note(std::string& error, const char* call, DWORD code) {
  // The first failure stays. As the registry is read before SetupAPI, a registry error is not
  // replaced by a later device error.
  if (error.empty()) error = std::string(call) + ": " + systemText(code);
}

std::vector<RegistryValue> serialCommValues(std::string& error) {
  HKEY opened = nullptr;
  const LONG status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &opened);
  // The key is made when the first port starts: without it there is no port.
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) {
    note(error, "RegOpenKeyExW", static_cast<DWORD>(status));
    return {};
  }
  const Key key(opened);
  // The longest name, in characters without its NUL, and the largest data, in bytes, over the
  // key's values: one pair of buffers then serves the whole loop.
  DWORD nameChars = 0, dataBytes = 0;
  if (const LONG info =
          RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &nameChars, &dataBytes, nullptr, nullptr);
      info != ERROR_SUCCESS) {
    note(error, "RegQueryInfoKeyW", static_cast<DWORD>(info));
    return {};
  }
  std::vector<RegistryValue> values;
  // RegEnumValueW also writes the name's NUL, so it needs room for one character more.
  std::vector<wchar_t> name(nameChars + 1);
  std::vector<std::uint8_t> data(dataBytes + 2);
  for (DWORD index = 0;; ++index) {
    // Both lengths are in and out: the call overwrites the capacity with the size found, so they
    // are set anew each round.
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataLength = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG found = RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr, &type,
                                     data.data(), &dataLength);
    if (found == ERROR_NO_MORE_ITEMS) break;
    if (found == ERROR_MORE_DATA) {
      // A port started while we read: take the larger sizes and read this value again.
      name.resize(name.size() * 2);
      data.resize(data.size() * 2);
      // Cancels the loop's ++index. At index 0 the unsigned value wraps round and the increment
      // brings it back to 0.
      --index;
      continue;
    }
    if (found != ERROR_SUCCESS) {
      note(error, "RegEnumValueW", static_cast<DWORD>(found));
      break;
    }
    // Only the lengths just returned are copied, since the buffers may hold the rest of a longer
    // value read before.
    values.push_back({std::u16string(reinterpret_cast<const char16_t*>(name.data()), nameLength),
                      type, std::vector<std::uint8_t>(data.begin(), data.begin() + dataLength)});
  }
  return values;
}

std::optional<RegistryValue> deviceProperty(HDEVINFO list, SP_DEVINFO_DATA& device,
                                            DWORD property) {
  DWORD type = 0, size = 0;
  // Called without a buffer, it fails but still reports the size needed, so the size is looked at
  // and not the result.
  SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type, nullptr, 0, &size);
  if (size == 0) return std::nullopt;  // the device has no such property
  std::vector<std::uint8_t> data(size);
  if (!SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type, data.data(), size, &size))
    return std::nullopt;
  data.resize(size);
  return RegistryValue{{}, type, std::move(data)};
}

std::string propertyText(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
  const auto value = deviceProperty(list, device, property);
  // A missing property and one that isn't a string both end as "".
  return value ? registryString(value->type, value->data).value_or("") : "";
}

std::vector<std::string> propertyStrings(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
  const auto value = deviceProperty(list, device, property);
  return value ? registryStrings(value->type, value->data) : std::vector<std::string>{};
}

std::string instanceId(HDEVINFO list, SP_DEVINFO_DATA& device) {
  DWORD size = 0;
  SetupDiGetDeviceInstanceIdW(list, &device, nullptr, 0, &size);
  if (size == 0) return "";
  // This size counts characters, the NUL included, so the conversion below can read up to the NUL.
  std::vector<wchar_t> id(size);
  if (!SetupDiGetDeviceInstanceIdW(list, &device, id.data(), size, nullptr)) return "";
  return utf16ToUtf8(reinterpret_cast<const char16_t*>(id.data()));
}

// The PortName value of the device's own key, which the Ports class installer writes.
std::string portName(HDEVINFO list, SP_DEVINFO_DATA& device) {
  const HKEY opened = SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // SetupAPI reports failure with INVALID_HANDLE_VALUE, which is not null: a Key made from it
  // would try to close it.
  if (opened == INVALID_HANDLE_VALUE) return "";
  const Key key(opened);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key.get(), L"PortName", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return "";
  std::vector<std::uint8_t> data(size);
  if (RegQueryValueExW(key.get(), L"PortName", nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    return "";
  // The data may lack its NUL, so it goes on as bytes with a length, and registryString finds the
  // end.
  data.resize(size);
  return registryString(type, data).value_or("");
}

std::vector<DeviceProperties> portDevices(std::string& error) {
  const HDEVINFO opened = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (opened == INVALID_HANDLE_VALUE) {
    note(error, "SetupDiGetClassDevsW", GetLastError());
    return {};
  }
  const DeviceList list(opened);
  std::vector<DeviceProperties> devices;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    // SetupAPI tells the structure's version by cbSize and refuses the call when it isn't set.
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(list.get(), index, &device)) {
      // Running out of items is the normal end. Any other code is noted, and the devices gathered
      // so far are still returned.
      if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_ITEMS)
        note(error, "SetupDiEnumDeviceInfo", code);
      break;
    }
    DeviceProperties d;
    d.instanceId = instanceId(list.get(), device);
    d.friendlyName = propertyText(list.get(), device, SPDRP_FRIENDLYNAME);
    d.description = propertyText(list.get(), device, SPDRP_DEVICEDESC);
    d.manufacturer = propertyText(list.get(), device, SPDRP_MFG);
    d.service = propertyText(list.get(), device, SPDRP_SERVICE);
    d.hardwareIds = propertyStrings(list.get(), device, SPDRP_HARDWAREID);
    d.compatibleIds = propertyStrings(list.get(), device, SPDRP_COMPATIBLEIDS);
    d.portName = portName(list.get(), device);
    devices.push_back(std::move(d));
  }
  return devices;
}

}  // namespace

std::vector<WindowsPort> readWindowsPorts(std::string& error) {
  const auto entries = serialCommEntries(serialCommValues(error));
  // The devices are read even when the registry failed, and may then add their own error only if
  // none was noted.
  return windowsPorts(entries, portDevices(error));
}

bool portPresent(std::string_view portName) {
  if (portName.starts_with("\\\\.\\")) portName.remove_prefix(4);
  const std::u16string name = utf8ToUtf16(portName);
  wchar_t target[512];
  // Only whether the name resolves counts; the target text is dropped.
  return QueryDosDeviceW(reinterpret_cast<const wchar_t*>(name.c_str()), target,
                         static_cast<DWORD>(std::size(target))) != 0;
}

}  // namespace windows_inspection
