/*
 * Replaces the process with the first window program that execv can start, so control comes back
 * only after both places fail.
 */
#include "app/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/game_dir.h"

int runWindowProgram(char** argv) {
  const std::filesystem::path self = runningProgram(argv[0]);
  const std::filesystem::path dir = self.parent_path();
  const std::filesystem::path places[2] = {dir / "keldoravinth-window",
                                           (dir / ".." / "libexec" / "keldoravinth" / "keldoravinth-window").lexically_normal()};
  int why = ENOENT;
  for (const std::filesystem::path& p : places) {
    execv(p.c_str(), argv);
    // A missing file never hides a more telling error: EACCES from the first place survives ENOENT
    // from the second.
    if (errno != ENOENT) why = errno;
  }
  std::fprintf(stderr, "keldoravinth: cannot start the window program %s (nor %s): %s\n"
                       "(use --headless to run without a window)\n",
               places[0].c_str(), places[1].c_str(), std::strerror(why));
  return 1;
}
