#pragma once
// Whether an open tty is the controlling terminal of a session, asked of the kernel about the
// tty object itself: exact whichever /dev/pts instance or namespace the session lives in, and
// at one short-lived child's cost however many processes the machine runs.
//
//   terminalOfASession(fd)  a child of ours (vfork: sharing our memory, suspending us until
//                           it ends) starts a session of its own (setsid) and asks for the tty
//                           behind `fd` as its controlling terminal without stealing it
//                           (TIOCSCTTY 0). The kernel refuses (EPERM) exactly when another
//                           session has it. When it is granted, the child gives it back
//                           (TIOCNOTTY) before it ends, with every signal blocked, so that its
//                           end is no session leader's end: no hang-up reaches the line, and
//                           the SIGHUP the give-back sends goes to the child's own group only.
//                           The line's settings, modem lines and data are not touched.
//   kUnknown                the child could not be started or the kernel gave another error.

namespace inspection {

enum class SessionAnswer { kNoSession, kAnotherSession, kUnknown };

SessionAnswer terminalOfASession(int fd);

}  // namespace inspection
