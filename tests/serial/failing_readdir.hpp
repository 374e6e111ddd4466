#pragma once
// Makes the process's next directory read fail part-way, as reading /proc/PID/fd does when the
// process ends meanwhile: after `entries` more entries other than "." and "..", readdir
// returns no entry with errno `error`, once.

namespace serial::test {

void failReaddirAfter(int entries, int error);

}  // namespace serial::test
