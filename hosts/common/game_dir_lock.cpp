#include "common/game_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

GameDirLock::~GameDirLock() { release(); }

bool GameDirLock::take(std::string& error) {
  release();
  // The lock is the game's own file: a link planted in its place is not followed (the copy
  // then plays without the lock rather than make a file where the link leads).
  const int fd = ::open(gameDirLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return true;
  int r;
  do r = flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (!held) return true;
    char cwd[PATH_MAX];
    const std::string dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    error = "the game directory " + dir + " is in use by another copy of the game";
    return false;
  }
  fd_ = fd;
  return true;
}

void GameDirLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the file lets the lock go
  fd_ = -1;
}
