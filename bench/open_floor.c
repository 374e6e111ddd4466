/* The floor of a program whose first act is a byte on a serial line: open the device, set it
 * raw at 9600 8N1, write the status query, end. C and libc only, nothing looked at first.
 *
 *   open_floor DEVICE   (the last argument is the device) */

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = open(argv[argc - 1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 1;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return 1;
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return 1;
  const unsigned char query = 0x05;
  return write(fd, &query, 1) == 1 ? 0 : 1;
}
