// The printer "LPT1": a capture file in the game directory, or the user's own command fed
// through a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/costs.h"
#include "machine/files.h"
#include "machine/journal.h"
#include "machine/machine.h"

extern char** environ;

namespace {

struct Printer {
  std::string command;
  std::string capture = "printer.out";
  std::string trouble;  // the first failure since the device was set

  // The capture file.
  std::FILE* out = nullptr;
  bool existed = false;  // the capture file was there before the device opened it
  off_t kept = 0;        // its size after the last whole listing

  // The command.
  int pipe = -1;         // the writing end, non-blocking
  pid_t child = -1;
  std::string waiting;   // bytes the pipe has not taken yet, from `sent` on
  std::size_t sent = 0;
  bool ended = false;    // the command has ended (and was reaped)
  bool stopped = false;  // it was stopped (SIGSTOP, SIGTSTP) and not continued since
  int status = 0;
  std::string broken;    // why the pipe failed, reported at the next byte
  int endWaitMs = printerEndWaitMs;
};
Printer printer;

[[noreturn]] void fail(const std::string& reason) {
  if (printer.trouble.empty()) printer.trouble = reason;
  runtimeError(160, "writing to the printer", "\"LPT1\": " + reason);
}

std::string shown(const std::string& command) { return "the printer command \"" + command + "\""; }

// ---- the capture file ---------------------------------------------------------------------

void openCapture() {
  struct stat st {};
  printer.existed = stat(printer.capture.c_str(), &st) == 0;
  // Not blocking to open: a pipe that no one reads in its place is refused (ENXIO), not
  // waited for; a device or a pipe that is read is written as it is.
  const int fd = ::open(printer.capture.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        0666);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  printer.out = fd >= 0 ? fdopen(fd, "ab") : nullptr;
  if (!printer.out) {
    const int why = errno;
    if (fd >= 0) ::close(fd);
    fail("\"" + printer.capture + "\": " + std::strerror(why));
  }
  printer.kept = fstat(fileno(printer.out), &st) == 0 ? st.st_size : 0;
}

// Cuts the capture file back to its last whole listing, or removes a file this run made.
void dropPartialListing() {
  if (!printer.out) return;
  const int fd = fileno(printer.out);
  if (!printer.existed && printer.kept == 0) {
    std::fclose(printer.out);
    std::remove(printer.capture.c_str());
  } else {
    // The file may be a device or a pipe, where there is nothing to cut.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, printer.kept) != 0) {
      // Nothing more can be done for a file that cannot be cut; it was reported already.
    }
    std::fclose(printer.out);
  }
  printer.out = nullptr;
}

void writeCapture(std::uint8_t byte) {
  if (!printer.out) openCapture();
  const bool faulty = fileFaults.failPrintAt >= 0 && fileFaults.prints++ == fileFaults.failPrintAt;
  if (faulty || std::fputc(byte, printer.out) == EOF || std::fflush(printer.out) != 0) {
    const std::string reason = faulty ? std::strerror(ENOSPC) : std::strerror(errno);
    std::clearerr(printer.out);
    dropPartialListing();
    fail("\"" + printer.capture + "\": " + reason);
  }
}

// ---- the command --------------------------------------------------------------------------

void reap(int options) {
  if (printer.child < 0 || printer.ended) return;
  int status = 0;
  pid_t r = waitpid(printer.child, &status, options | WUNTRACED);
  if (r == printer.child && WIFSTOPPED(status)) {
    printer.stopped = true;
  } else if (r == printer.child) {
    printer.ended = true;
    printer.status = status;
  } else if (r < 0 && errno != EINTR) {
    printer.ended = true;  // not ours to wait for any more
    printer.status = 0;
  }
}

// Bytes that went into the pipe and that no one has read.
int unread() {
  int n = 0;
  if (printer.pipe < 0 || ioctl(printer.pipe, FIONREAD, &n) != 0) return 0;
  return n;
}

std::string endedReason() {
  const int s = printer.status;
  if (WIFEXITED(s) && WEXITSTATUS(s) != 0)
    return shown(printer.command) + " ended with exit status " + std::to_string(WEXITSTATUS(s));
  if (WIFSIGNALED(s)) return shown(printer.command) + " was ended by signal " + std::to_string(WTERMSIG(s));
  return shown(printer.command) + " ended before it took the whole listing";
}

void closePipe() {
  if (printer.pipe >= 0) ::close(printer.pipe);
  printer.pipe = -1;
  printer.waiting.clear();
  printer.sent = 0;
}

// Forgets the command; one that is still running is left to finish on its own.
void leaveCommand() {
  closePipe();
  reap(WNOHANG);
  printer.child = -1;
  printer.ended = false;
  printer.stopped = false;
  printer.status = 0;
  printer.broken.clear();
}

// The end of the run waits for the command: one that was stopped is continued, so that it
// can take the rest and the end of its input, and is never left stopped behind the game.
void reapAtEnd() {
  reap(WNOHANG);
  if (printer.stopped && !printer.ended) {
    kill(printer.child, SIGCONT);
    printer.stopped = false;
  }
}

void openCommand() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawnattr_init(&attributes);
  // The command gets the signals' usual actions, whatever the game ignores.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // The command is the user's own choice on the command line, run by the shell as typed;
  // the game's data never reaches it.
  const char* argv[] = {"sh", "-c", printer.command.c_str(), nullptr};
  pid_t child = -1;
  const int error = posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (error != 0) {
    ::close(fds[1]);
    fail(shown(printer.command) + " cannot be started: " + std::strerror(error));
  }
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  printer.pipe = fds[1];
  printer.child = child;
  printer.ended = false;
  printer.broken.clear();
}

// Writes what the pipe takes now. A pipe whose reader is gone marks the printer broken.
void feed() {
  while (printer.pipe >= 0 && printer.sent < printer.waiting.size()) {
    const ssize_t n = ::write(printer.pipe, printer.waiting.data() + printer.sent,
                              printer.waiting.size() - printer.sent);
    if (n > 0) {
      printer.sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && printer.broken.empty()) {
        reap(WNOHANG);
        printer.broken = printer.ended && printer.status != 0
                             ? endedReason()
                             : shown(printer.command) + " takes no more output (" + std::strerror(errno) + ")";
      }
      break;
    }
  }
  if (printer.sent == printer.waiting.size()) {
    printer.waiting.clear();
    printer.sent = 0;
  } else if (printer.sent > printer.waiting.size() / 2) {
    printer.waiting.erase(0, printer.sent);
    printer.sent = 0;
  }
  reap(WNOHANG);
  if (printer.ended && printer.broken.empty() &&
      (printer.status != 0 || !printer.waiting.empty() || unread() > 0))
    printer.broken = endedReason();
}

// The pipe is fed at every line end (and at every tick of play); what went wrong in a feed is
// reported at the next byte.
void writeCommand(std::uint8_t byte) {
  if (printer.pipe < 0) openCommand();
  if (printer.broken.empty() && printer.ended) {  // it took a whole job and ended well
    leaveCommand();
    openCommand();
  }
  if (!printer.broken.empty()) {
    const std::string reason = printer.broken;
    leaveCommand();
    fail(reason);
  }
  if (printer.waiting.size() - printer.sent >= printerBacklogLimit)
    fail(shown(printer.command) + " is not taking its output (" + std::to_string(printerBacklogLimit >> 10) +
         " KB wait for it)");
  printer.waiting.push_back(static_cast<char>(byte));
  if (byte == '\n' || printer.waiting.size() - printer.sent >= 4096) feed();
}

}  // namespace

void printerSetCommand(const std::string& command) {
  printer.command = command;
  printer.trouble.clear();
}

void printerSetCaptureFile(const std::string& name) {
  printer.capture = name;
  printer.trouble.clear();
}

void printerWrite(std::uint8_t byte) {
  listingUnderWay(true);
  charge(cost::printerByte);
  // The printer's failures come from outside: the run's journal keeps them, and a replay of
  // the run meets them at the same byte and prints nothing (machine/journal.h).
  const std::uint32_t op = journalNextOp();
  if (journalReplaying()) {
    if (const JournalFile* f = journalFailureAt(op)) {
      listingUnderWay(false);
      runtimeError(f->code, f->location, f->detail);
    }
    return;
  }
  try {
    if (printer.command.empty())
      writeCapture(byte);
    else
      writeCommand(byte);
  } catch (const RuntimeError& e) {
    journalNoteFailure(op, e.code, e.location, e.detail);
    listingUnderWay(false);  // the listing ends here
    throw;
  }
}

void printerListingDone() {
  listingUnderWay(false);
  if (printer.pipe >= 0) feed();
  if (!printer.out) return;
  struct stat st {};
  if (fstat(fileno(printer.out), &st) == 0) printer.kept = st.st_size;
}

void printerFeed() {
  if (printer.pipe >= 0 && !printer.waiting.empty()) feed();
}

void printerClose() {
  if (printer.out) {
    std::fclose(printer.out);
    printer.out = nullptr;
  }
  if (printer.pipe < 0 && printer.child < 0) return;
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(printer.endWaitMs);
  auto left = [&deadline] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
  };
  reapAtEnd();
  feed();
  while (printer.pipe >= 0 && !printer.waiting.empty() && printer.broken.empty() && left() > 0) {
    pollfd p{printer.pipe, POLLOUT, 0};
    poll(&p, 1, std::min(left(), 50));
    reapAtEnd();
    feed();
  }
  // What is in the pipe must be read too: a command that ends with bytes left in it (one that
  // reads a little and exits) did not take the whole listing, whatever its exit status.
  while (printer.pipe >= 0 && printer.broken.empty() && unread() > 0 && !printer.ended && left() > 0) {
    reapAtEnd();
    if (!printer.ended) usleep(10'000);
  }
  // Bytes in the pipe stay there for a command still running (it reads them after the end of
  // its input); bytes that never reached the pipe are lost.
  std::string lost;
  if (printer.broken.empty() && !printer.waiting.empty())
    lost = shown(printer.command) + " did not take the end of its output in time";
  if (printer.broken.empty() && printer.ended && unread() > 0) lost = endedReason();
  if (!printer.broken.empty()) lost = printer.broken;
  closePipe();  // the end of its input
  while (printer.child >= 0 && !printer.ended && left() > 0) {
    reapAtEnd();
    if (!printer.ended) usleep(10'000);
  }
  if (printer.child >= 0 && !printer.ended) reapAtEnd();
  if (lost.empty() && printer.ended && printer.status != 0) lost = endedReason();
  if (!lost.empty() && printer.trouble.empty()) printer.trouble = lost;
  leaveCommand();
}

void printerSetEndWait(int ms) { printer.endWaitMs = ms; }

std::string printerTrouble() { return printer.trouble; }
