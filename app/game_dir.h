// The player's own game directory (--user-dir): where it is, and how it gets the bundled
// "boards" and "castle.CGA". The game itself only ever reads and writes its current directory;
// these put it in the right one.
#pragma once

#include <string>
#include <vector>

// The files the game needs in its directory, which the program ships a copy of.
extern const char* const gameFiles[2];

// The per-user game directory: $KELDORAVINTH_HOME, else $XDG_DATA_HOME/keldoravinth, else
// $HOME/.local/share/keldoravinth. An empty or relative XDG_DATA_HOME is not used, as the
// desktop's rules say. Empty when there is no home to put it in.
std::string userGameDir();

// Where the bundled files are, for the program at `programPath`: share/games/keldoravinth beside
// the bin/ (or games/, or libexec/keldoravinth/ for the window program) it was installed in, or
// game/ beside it in the build tree. Empty when neither holds both
// files; `looked` then names the places looked in.
std::string bundledGameDir(const std::string& programPath, std::string& looked);
// Whether the program at `programPath` runs from the build tree (game/ beside it holds the
// files) rather than from an installation.
bool inBuildTree(const std::string& programPath);
// How a player starts the game installed beside the program at `programPath` from a shell (for
// the window program in libexec/keldoravinth/, the program in games/ or bin/ that starts it):
// "keldoravinth" when $PATH finds that very program, else its whole path.
std::string programToRun(const std::string& programPath);
// The path of the running program (from /proc/self/exe, else `argv0`).
std::string runningProgram(const char* argv0);

// Makes `dir` and the parents it lacks, each private to the user (mode 0700).
bool makeGameDir(const std::string& dir, std::string& error);

// Makes `dir` (and its parents, private to the user) and copies in each bundled file that is
// missing there; a file that is there is never touched. `copied` names what was copied.
bool seedGameDir(const std::string& dir, const std::string& bundled, std::vector<std::string>& copied,
                 std::string& error);

// Puts the bundled files back in `dir`: each of the player's files is kept first as
// NAME.bak-DATE (DATE-2, DATE-3 ... when that is taken), then the bundled copy takes its name.
// A file that already equals the bundled one is not kept.
// A file is never left missing or half-written: the copy is made beside it and renamed in.
// `kept` names the backups made.
bool resetGameFiles(const std::string& dir, const std::string& bundled, const std::string& date,
                    std::vector<std::string>& kept, std::string& error);

// Today's date as YYYY-MM-DD, local time.
std::string todaysDate();
