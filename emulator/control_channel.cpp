/*
 * Runs a line-based command channel on a unix stream socket, driven from the caller's poll loop.
 * pollSet lists the listener and then the clients, the caller polls, and serve uses that same
 * order to match results to clients, so the client list must not change between the two calls.
 * Lines are cut out of each client's pending text, trimmed and passed to the caller's answer
 * function, whose text goes back with a newline. The sockets are non-blocking, so one slow client
 * cannot hold up the loop. keypadAnswer is one such answer function.
 */
#include "control_channel.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace emulator {

namespace {

// Reads errno, so it has to be called before any other call that could overwrite it.
std::string failure(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// The result points into the caller's text and must not outlive it. Dropping the carriage return
// lets clients that end lines with CR LF be understood.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The whole answer or nothing: answers are short, and a client that lets its socket fill up
// is not reading them.
bool sendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole process.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<ControlChannel> ControlChannel::open(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = path + ": too long for a socket's path (at most " +
            std::to_string(sizeof address.sun_path - 1) + " bytes)";
    return nullptr;
  }
  // The size check above left room for the terminating zero, which is copied along with the path.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  runtime::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) {
    error = failure(path, "socket");
    return nullptr;
  }
  // Only this user may press the keys. The mask is the process's: this runs before any thread.
  const mode_t mask = ::umask(0177);
  // bind creates the socket file with 0777 less the mask: 0777 & ~0177 = 0600.
  const int bound =
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(mask);
  if (bound != 0) {
    error =
        errno == EADDRINUSE ? path + ": exists already (remove it first)" : failure(path, "bind");
    return nullptr;
  }
  struct stat made {};
  // The device and inode noted here let the destructor recognise its own socket file later.
  if (::listen(listener.get(), 4) != 0 || ::lstat(path.c_str(), &made) != 0) {
    // The message is built before unlink, which may change errno.
    error = failure(path, "listen");
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::make_unique<ControlChannel>(std::move(listener), path, made.st_dev, made.st_ino);
}

ControlChannel::ControlChannel(runtime::UniqueFd listener, std::string path, dev_t device,
                               ino_t inode)
    : listener_(std::move(listener)), path_(std::move(path)), device_(device), inode_(inode) {}

ControlChannel::~ControlChannel() {
  // Only the socket this channel made: whatever someone put there since stays.
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
    ::unlink(path_.c_str());
}

void ControlChannel::pollSet(std::vector<pollfd>& fds) const {
  fds.push_back({listener_.get(), POLLIN, 0});
  for (const Client& client : clients_) fds.push_back({client.fd.get(), POLLIN, 0});
}

void ControlChannel::serve(const std::vector<pollfd>& fds, std::size_t first,
                           const Answer& answer) {
  if (first >= fds.size()) return;
  // The clients in the order pollSet gave them; new ones are accepted after this round.
  const std::size_t watched = std::min(clients_.size(), fds.size() - first - 1);
  std::vector<bool> gone(clients_.size(), false);
  for (std::size_t i = 0; i < watched; ++i) {
    // Any event counts, not just POLLIN: a hang-up or error is then found by the read, which marks
    // the client as gone.
    if (fds[first + 1 + i].revents != 0) gone[i] = !readLines(clients_[i], answer);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    if (!gone[i]) clients_[kept++] = std::move(clients_[i]);
  }
  clients_.resize(kept);
  // Accepting last keeps the positions in clients_ in step with fds during the loop above.
  if (fds[first].revents & POLLIN) accept();
}

void ControlChannel::accept() {
  for (;;) {
    runtime::UniqueFd fd(
        ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // The listener is non-blocking, so an empty queue ends the loop instead of stalling it.
    if (!fd) return;
    // One too many is turned away; the others keep their keypad.
    if (clients_.size() < kMaxClients) clients_.push_back({std::move(fd), {}});
  }
}

bool ControlChannel::readLines(Client& client, const Answer& answer) {
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(client.fd.get(), buf, sizeof buf);
    if (n == 0) return false;
    // Nothing more to read for now keeps the client; other errors drop it.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    client.pending.append(buf, static_cast<std::size_t>(n));
    // One read may bring several lines or part of one: "ok\ndisp" answers "ok" and leaves "disp"
    // pending for the next read.
    for (std::size_t end; (end = client.pending.find('\n')) != std::string::npos;) {
      const std::string line = client.pending.substr(0, end);
      client.pending.erase(0, end + 1);
      if (!sendAll(client.fd.get(), answer(trimmed(line)) + "\n")) return false;
    }
    // Checked after the whole lines are taken out, so only an unfinished line counts towards the
    // limit.
    if (client.pending.size() > kMaxLine) return false;
  }
}

std::string keypadAnswer(std::string_view line, LineServer& server) {
  if (line == "ok") return server.press(Key::kOk);
  if (line == "cancel") return server.press(Key::kCancel);
  if (line == "report") return server.press(Key::kReport);
  if (line == "display") return server.display();
  return "error: the keypad takes ok, cancel, report and display";
}

}  // namespace emulator
