// One window copy of the game a game directory: the copy that plays in a directory holds an
// advisory lock on the file "keldoravinth.lock" there, so that a second copy started on the same
// directory can say so instead of saving over the first one's edits.
#pragma once

#include <string>

class GameDirLock {
 public:
  GameDirLock() = default;
  ~GameDirLock();
  GameDirLock(const GameDirLock&) = delete;
  GameDirLock& operator=(const GameDirLock&) = delete;

  // Takes the lock of the current directory. False, with the reason ("the game directory DIR
  // is in use by another copy of the game"), only when another copy holds it; a directory where
  // the lock file cannot be made (read-only) is not held back.
  bool take(std::string& error);
  void release();

 private:
  int fd_ = -1;
};

inline constexpr const char* gameDirLockFile = "keldoravinth.lock";
