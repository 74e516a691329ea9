// The end of a run that has written and closed all it writes.
#pragma once

#include <cstdio>
#include <cstdlib>

// What exit would do besides flushing is free memory and undo the libraries' set-up, which the
// end of the process does anyway, at the cost of pages of the libraries the run never needed:
// the run leaves at once. Built with the address sanitizer, it ends as usual (the status is
// given back for main to return), so that the leak check at exit still looks at everything the
// run left allocated.
inline int leaveAtOnce(int status) {
#if defined(__SANITIZE_ADDRESS__)
  return status;
#else
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
