#include "records/audit_trail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/retry.hpp"
#include "runtime/unique_fd.hpp"
#include "serial/account_names.hpp"

namespace app {

namespace {

constexpr const char* kFileUnderState = "/taksor/audit.jsonl";

std::string why(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The home folder of this process's real user in the password database; "" when none.
std::string passwordHome() {
  const auto me = serial::account(::getuid());
  if (!me || me->home.empty() || me->home[0] != '/') return {};
  return me->home;
}

// Makes every missing folder on the way to `path`'s own, each with mode 0700. 0 or the errno.
int makeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// O_NONBLOCK: a FIFO named as the record must not hold the program up (no effect on files).
int openFor(const std::string& path, int flags) {
  return runtime::retryOnEintr([&] {
    return ::open(path.c_str(), flags | O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  0600);
  });
}

void syncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const runtime::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

AuditPlace auditPlace(const std::optional<std::string>& file, bool off,
                      const EnvironmentLookup& env) {
  AuditPlace place;
  if (off) {
    place.enabled = false;
    return place;
  }
  if (file) {
    place.path = *file;
    return place;
  }
  place.makeFolders = true;
  const char* state = env("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    place.path = std::string(state) + kFileUnderState;
    return place;
  }
  const char* home = env("HOME");
  std::string folder = home != nullptr && home[0] == '/' ? std::string(home) : passwordHome();
  if (folder.empty()) {
    place.noPlace = "no folder for the audit record: neither XDG_STATE_HOME nor HOME is set";
    return place;
  }
  place.path = folder + "/.local/state" + kFileUnderState;
  return place;
}

std::optional<std::string> appendRecord(const std::string& path, const std::string& line,
                                        bool makeFolders) {
  if (makeFolders) {
    if (const int error = makeParents(path); error != 0) return why(path, error);
  }
  // A new file's name reaches the disk only with its folder.
  bool created = true;
  runtime::UniqueFd fd(openFor(path, O_CREAT | O_EXCL));
  if (!fd && errno == EEXIST) {
    created = false;
    fd.reset(openFor(path, 0));
  }
  if (!fd) return why(path, errno);
  const ssize_t n =
      runtime::retryOnEintr([&] { return ::write(fd.get(), line.data(), line.size()); });
  if (n < 0) return why(path, errno);
  if (static_cast<std::size_t>(n) != line.size()) {
    // The next record must not continue this piece of a line.
    [[maybe_unused]] const ssize_t end = ::write(fd.get(), "\n", 1);
    return path + ": only part of the record was written (" + std::to_string(n) + " of " +
           std::to_string(line.size()) + " bytes)";
  }
  if (::fsync(fd.get()) != 0) return why(path, errno);
  if (created) syncFolderOf(path);
  return std::nullopt;
}

Identity identityOfThisProcess(std::string version) {
  Identity identity;
  identity.version = std::move(version);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) identity.host = host;
  const uid_t uid = ::getuid();
  const auto me = serial::account(uid);
  identity.user = me ? me->name : std::to_string(uid);
  return identity;
}

std::optional<std::string> AuditTrail::record(const RateChange& change) const {
  if (!place_.enabled) return std::nullopt;
  if (place_.path.empty()) return place_.noPlace;
  const std::string device = deviceOf_ ? deviceOf_(change.port) : std::string();
  const std::string line =
      auditLine(change, device, identityOfThisProcess(version_), std::chrono::system_clock::now());
  return appendRecord(place_.path, line, place_.makeFolders);
}

}  // namespace app
