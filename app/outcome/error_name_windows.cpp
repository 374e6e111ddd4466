// The C runtime of Windows has no table of errno names: the ones the layers give.
#include <cerrno>

#include "outcome/error_name.hpp"

namespace app {

// Takes errno values, not GetLastError codes: ERROR_ACCESS_DENIED is 5, which would come out here
// as "EIO". The names are string literals, so the caller keeps the pointer as long as it likes and
// frees nothing.
const char* errorName(int error) {
  switch (error) {
#ifdef EPERM
    // The guard stands around each case because a label with an undefined macro would not compile;
    // a name the headers lack just falls to the default.
    case EPERM:
      return "EPERM";
#endif
#ifdef ENOENT
    case ENOENT:
      return "ENOENT";
#endif
#ifdef ESRCH
    case ESRCH:
      return "ESRCH";
#endif
#ifdef EINTR
    case EINTR:
      return "EINTR";
#endif
#ifdef EIO
    case EIO:
      return "EIO";
#endif
#ifdef ENXIO
    case ENXIO:
      return "ENXIO";
#endif
#ifdef E2BIG
    case E2BIG:
      return "E2BIG";
#endif
#ifdef ENOEXEC
    case ENOEXEC:
      return "ENOEXEC";
#endif
#ifdef EBADF
    case EBADF:
      return "EBADF";
#endif
#ifdef ECHILD
    case ECHILD:
      return "ECHILD";
#endif
#ifdef EAGAIN
    // EWOULDBLOCK has a number of its own in this runtime, unlike on Linux, so it does not arrive
    // here.
    case EAGAIN:
      return "EAGAIN";
#endif
#ifdef ENOMEM
    case ENOMEM:
      return "ENOMEM";
#endif
#ifdef EACCES
    case EACCES:
      return "EACCES";
#endif
#ifdef EFAULT
    case EFAULT:
      return "EFAULT";
#endif
#ifdef EBUSY
    case EBUSY:
      return "EBUSY";
#endif
#ifdef EEXIST
    case EEXIST:
      return "EEXIST";
#endif
#ifdef EXDEV
    case EXDEV:
      return "EXDEV";
#endif
#ifdef ENODEV
    case ENODEV:
      return "ENODEV";
#endif
#ifdef ENOTDIR
    case ENOTDIR:
      return "ENOTDIR";
#endif
#ifdef EISDIR
    case EISDIR:
      return "EISDIR";
#endif
#ifdef EINVAL
    case EINVAL:
      return "EINVAL";
#endif
#ifdef ENFILE
    case ENFILE:
      return "ENFILE";
#endif
#ifdef EMFILE
    case EMFILE:
      return "EMFILE";
#endif
#ifdef ENOTTY
    case ENOTTY:
      return "ENOTTY";
#endif
#ifdef EFBIG
    case EFBIG:
      return "EFBIG";
#endif
#ifdef ENOSPC
    case ENOSPC:
      return "ENOSPC";
#endif
#ifdef ESPIPE
    case ESPIPE:
      return "ESPIPE";
#endif
#ifdef EROFS
    case EROFS:
      return "EROFS";
#endif
#ifdef EMLINK
    case EMLINK:
      return "EMLINK";
#endif
#ifdef EPIPE
    case EPIPE:
      return "EPIPE";
#endif
#ifdef EDOM
    case EDOM:
      return "EDOM";
#endif
#ifdef ERANGE
    case ERANGE:
      return "ERANGE";
#endif
#ifdef EDEADLK
    // The macro matters, not the number: EDEADLK is 36 here and 35 on Linux. EDEADLOCK is the same
    // value, so a case for it would be a duplicate label.
    case EDEADLK:
      return "EDEADLK";
#endif
#ifdef ENAMETOOLONG
    case ENAMETOOLONG:
      return "ENAMETOOLONG";
#endif
#ifdef ENOLCK
    case ENOLCK:
      return "ENOLCK";
#endif
#ifdef ENOSYS
    case ENOSYS:
      return "ENOSYS";
#endif
#ifdef ENOTEMPTY
    case ENOTEMPTY:
      return "ENOTEMPTY";
#endif
#ifdef EILSEQ
    case EILSEQ:
      return "EILSEQ";
#endif
#ifdef EALREADY
    case EALREADY:
      return "EALREADY";
#endif
#ifdef ELOOP
    case ELOOP:
      return "ELOOP";
#endif
#ifdef ETIMEDOUT
    // Winsock's WSAETIMEDOUT, 10060, is a different number and gets no name.
    case ETIMEDOUT:
      return "ETIMEDOUT";
#endif
#ifdef ECANCELED
    case ECANCELED:
      return "ECANCELED";
#endif
#ifdef EOVERFLOW
    case EOVERFLOW:
      return "EOVERFLOW";
#endif
    // Zero ends here too, so a caller tests for nullptr before making a string of the result.
    default:
      return nullptr;
  }
}

}  // namespace app
