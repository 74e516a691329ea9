// The page's game directory: the bundled "boards" and "castle.CGA" put in where a file is
// missing, the player's own files checked with the game's loaders before they replace one,
// and the bundled files put back. Plain files and the game's own loaders: the page keeps the
// directory in the browser's storage, the native tests use a temporary one.
#pragma once

#include <string>

enum class GameFileKind { stages, pictures };

// "boards" or "castle.CGA".
const char* gameFileName(GameFileKind kind);

// Copies each of the two files from `bundledDir` into `gameDir` where `gameDir` has none;
// the files already there are kept as they are. False with the reason when a copy failed.
bool seedGameDirectory(const std::string& bundledDir, const std::string& gameDir, std::string& error);

// Whether the file of `kind` in `dir` (under its own name) is one the game can start with: it is
// read by the loader the game starts with, and it must hold whole records (stages of 192
// bytes, one to fifty of them, each with a picture for every cell and the man on the board;
// the 455 pictures of 110 bytes). Returns "" when it is, or the reason it is not. The game's
// state and the virtual clock are as they were afterwards.
std::string checkGameFile(GameFileKind kind, const std::string& dir);

// The player's file of `kind` in `incomingDir` replaces the one in `gameDir`, if the check
// passes; otherwise nothing is replaced. The file it replaces is kept for undoGameFile. A file
// equal to the one in place replaces nothing and sets `same`. Returns "" or the reason.
// `incomingDir` must be on the same file system as `gameDir` (the file is renamed into place).
std::string installGameFile(GameFileKind kind, const std::string& incomingDir, const std::string& gameDir,
                            bool& same);

// The bundled file of `kind` replaces the one in `gameDir` (written beside it, then renamed);
// the one it replaces, where it differs, is kept for undoGameFile.
bool restoreBundledFile(GameFileKind kind, const std::string& bundledDir, const std::string& gameDir,
                        std::string& error);

// One step of undo: the file that a load, the bundled files or an added stage replaced, kept
// beside it in the game directory (so it lasts as the game's files do) until it is put back or
// another replacement takes its place.
std::string undoFileName(GameFileKind kind);  // "boards.undo", "castle.CGA.undo"
bool canUndo(GameFileKind kind, const std::string& gameDir);
// The kept file replaces the game's file again. Returns "" or the reason.
std::string undoGameFile(GameFileKind kind, const std::string& gameDir);

// A stage (given as its link's text) added as the last stage of `gameDir`'s boards, the boards
// before it kept for undo. Returns "" with the stage's number in `number`, or the reason.
std::string addStageToBoards(const std::string& linkText, const std::string& gameDir, int& number);
