/*
 * Words a failed open as one Polish phrase. A reserved port is named by its reservation before the
 * error number is looked at; otherwise the error number picks the phrase. Holder and group facts
 * only add detail to it. The one-argument form gathers the group facts and hands over to the
 * other, which makes every choice.
 */
#include "outcome/open_failure_text.hpp"

#include <cerrno>

#include "output/escape_controls.hpp"

namespace app {

namespace {

// A process can name itself anything, escape sequences included.
std::string busyText(const serial::OpenFailure& failure) {
  // A holder with a pid of 0 or less counts as unknown; past this point a PID is there to show,
  // even when the command is empty.
  if (!failure.holder || failure.holder->pid <= 0) return "port zajety przez inny program";
  const serial::Holder& holder = *failure.holder;
  std::string text = holder.command.empty() ? "port zajety przez inny program"
                                            : "port zajety przez " + escapeControls(holder.command);
  text += " (PID " + std::to_string(holder.pid);
  if (!holder.lockFile.empty()) text += ", plik blokady " + escapeControls(holder.lockFile);
  return text + ")";
}

std::string sessionTerminalText(const serial::OpenFailure& failure) {
  if (!failure.holder || failure.holder->pid <= 0) return "port jest terminalem innej sesji";
  const serial::Holder& holder = *failure.holder;
  std::string text = "port jest terminalem innej sesji (";
  if (!holder.command.empty()) text += escapeControls(holder.command) + ", ";
  return text + "PID " + std::to_string(holder.pid) + ")";
}

std::string permissionText(const AccessFacts& facts) {
  constexpr unsigned int kGroupReadWrite = 0060;  // S_IRGRP | S_IWGRP
  // Joining the group helps only if it may both read and write: mode 0660 leaves 0060 and passes,
  // 0640 leaves 0040 and does not. Unknown facts, a nameless group and gid 0 give no advice.
  const bool groupWouldDo = facts.known && !facts.group.empty() && facts.gid != 0 &&
                            (facts.mode & kGroupReadWrite) == kGroupReadWrite;
  // A group the session already has would not help either.
  if (!groupWouldDo || facts.sessionHasGroup) return "brak uprawnien do portu";
  // The database lists the user but this process lacks the group: a session takes its groups at
  // login, so a new login is needed.
  if (facts.userInGroup) {
    return "brak uprawnien, zaloguj sie ponownie (uzytkownik jest juz w grupie " + facts.group +
           ")";
  }
  return "brak uprawnien, dodaj uzytkownika do grupy " + facts.group;
}

}  // namespace

std::string openFailureText(const serial::OpenFailure& failure) {
  const bool permission = failure.errorNumber == EACCES || failure.errorNumber == EPERM;
  // Other errors never reach permissionText, so they skip the lookup and pass empty facts.
  return openFailureText(failure, permission ? accessFacts(failure.device) : AccessFacts{});
}

std::string openFailureText(const serial::OpenFailure& failure, const AccessFacts& facts) {
  if (failure.errorNumber == 0) return {};
  switch (failure.reserved) {
    case serial::Reserved::kOwnTerminal:
      return "port jest terminalem tego programu";
    case serial::Reserved::kSessionTerminal:
      return sessionTerminalText(failure);
    case serial::Reserved::kConsole:
      return "port jest konsola systemu";
    case serial::Reserved::kNo:
      // Not reserved: leaves this switch alone, and the error number decides below.
      break;
  }
  switch (failure.errorNumber) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "nie ma takiego portu";
    case ENOTTY:
      return "to nie jest port szeregowy";
    case EBUSY:
    case EWOULDBLOCK:
      return busyText(failure);
    case EACCES:
    case EPERM:
      return permissionText(facts);
    default:
      return "nie mozna otworzyc portu (blad systemu " + std::to_string(failure.errorNumber) + ")";
  }
}

}  // namespace app
