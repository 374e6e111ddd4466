// This host and user on Windows: the computer's DNS host name (its NetBIOS name where it has
// none) and the user's logon name, as the Linux build gives gethostname() and the account.
#include <windows.h>

#include "records/audit_trail.hpp"

namespace app {

namespace {

std::string narrow(const wchar_t* text, DWORD length) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::string hostName() {
  wchar_t name[256] = {};
  DWORD length = 256;
  if (GetComputerNameExW(ComputerNameDnsHostname, name, &length) && length > 0)
    return narrow(name, length);
  length = 256;
  if (GetComputerNameExW(ComputerNameNetBIOS, name, &length)) return narrow(name, length);
  return {};
}

std::string userName() {
  wchar_t name[257] = {};  // UNLEN + 1
  DWORD length = 257;
  // The length counts the closing NUL.
  if (!GetUserNameW(name, &length) || length == 0) return "?";
  return narrow(name, length - 1);
}

}  // namespace

Identity identityOfThisProcess(std::string version) {
  Identity identity;
  identity.version = std::move(version);
  identity.host = hostName();
  identity.user = userName();
  return identity;
}

}  // namespace app
