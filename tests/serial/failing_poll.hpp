#pragma once
// Makes the process's next poll() that waits (a time-out other than 0) fail with errno
// `error`, once, as a poll that cannot get memory for its table does.

namespace serial::test {

void failNextWaitingPoll(int error);

}  // namespace serial::test
