// Files and the printer as the game uses them, and the run-time error report that ends the
// program when one of them fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// A failed file, printer or console operation. The main program catches it, writes the report
// and exits with `code`; the editors catch it to show the report and go on.
struct RuntimeError {
  int code;              // 2 file not found, 100 read past the end, 101 write failed, ...
  std::string location;  // the operation that failed
  std::string detail;    // the file and the reason, for the second line of the report
};

[[noreturn]] void runtimeError(int code, std::string location, std::string detail);
// "Runtime error 002 at loadStages." — the first line of the report.
std::string runtimeErrorLine(const RuntimeError& e);

// The file a save of `name` replaces: `name` itself, or the file its symbolic links lead to.
std::string savedPath(const std::string& name);
// Removes what saves of `file` that were killed left beside it (FILE.saving-XXXXXX, or the
// `mark` given, this user's, that no save holds locked: a save holds its temporary file locked
// until it has its name). A save of the game's files, of a state or of an output does it
// first; the game does it for its files (and the window for its slot) at start.
void removeLeftoverSaves(const std::string& file, const std::string& mark = ".saving-");
// Makes a rename in the directory of `path` last through a power cut.
void syncDirectoryOf(const std::string& path);
// The file that a save, an output or a copy writes before it takes the name `file`: first
// what killed ones left goes (removeLeftoverSaves with `mark`), then FILE + mark + six letters
// is made there alone (O_EXCL, so no name planted beforehand is followed) and locked for as
// long as a descriptor of it is open. Its descriptor, with its name in `temp`; or -1, with the
// reason in errno.
int createLockedTemporary(const std::string& file, const std::string& mark, std::string& temp);
// The permissions a new file that takes the place of `file` gets: those of `file`, or the
// usual ones (0666 less the umask) when there is none.
mode_t replacingFileMode(const std::string& file);

// What the stage file and the picture file share: opened for reading, or created beside the
// old file, which a created file replaces only when close succeeds (a safe save).
class GameFile {
 public:
  GameFile() = default;
  ~GameFile();
  GameFile(const GameFile&) = delete;
  GameFile& operator=(const GameFile&) = delete;

  void openRead(const std::string& name);  // 2 when missing
  void create(const std::string& name);    // the old file stays until close succeeds
  void close();
  void abandon();                          // drops a created file, leaving the old one

 protected:
  void writeBytes(const std::uint8_t* bytes, std::size_t n, const char* where);
  // Reading goes through the run's journal (machine/journal.h): the bytes read so far are kept
  // there, and a replay reads them from there instead of the disk.
  int fetch();                       // the next byte, or EOF; a failed read is run-time error 100
  std::size_t fetch(std::uint8_t* to, std::size_t n);
  bool refill();
  std::FILE* file_ = nullptr;
  // The disk is read a block at a time into `block_`; what the game reads comes from there.
  std::vector<std::uint8_t> block_;
  std::size_t blockPos_ = 0, blockEnd_ = 0;
  std::string name_, temp_;
  bool writing_ = false;
  bool open_ = false;  // for reading or writing (a replay writes with no file behind it)
  int entry_ = -1;     // the journal's entry of a file open for reading
  std::size_t pos_ = 0;
};

// A text file read or written one character at a time, with no line structure.
class TextFile : public GameFile {
 public:
  void openRead(const std::string& name);
  bool atEnd();              // at the physical end, or before a byte 26 (Ctrl-Z)
  std::uint8_t readChar();   // past the end: 26, no error
  void writeChar(std::uint8_t c);

 private:
  int peeked_ = -2;  // -2: nothing peeked
};

// A typed file of fixed-size records.
class RecordFile : public GameFile {
 public:
  explicit RecordFile(int recordSize) : size_(recordSize) {}
  void read(std::uint8_t* record);         // 100 when the file holds no more whole records
  void write(const std::uint8_t* record);

 private:
  int size_;
};

// The printer "LPT1": bytes are passed unchanged to a capture file in the game directory
// ("printer.out"), or to a command given with --printer. The device opens on the first byte.
// A command is fed through a pipe that never holds the game up: what the pipe does not take at
// once waits in memory (up to `printerBacklogLimit` bytes) and is fed as the pipe takes it.
// A printer that fails, or a command that ended or stopped reading, is run-time error 160 at
// the next byte; the device is then closed, and the next byte opens it afresh.
void printerWrite(std::uint8_t byte);
// A listing is complete: a capture file that fails later is cut back to here, never to half
// a listing (a file that was not there before is removed).
void printerListingDone();
// Feeds waiting bytes to the printer command as far as its pipe takes them; never waits.
void printerFeed();
void printerSetCommand(const std::string& command);
void printerSetCaptureFile(const std::string& name);
// Ends the printer: a command gets what waits for it and the end of its input, and is waited
// for at most `printerEndWaitMs` of real time (or what printerSetEndWait set); a command still
// running then is left to finish on its own.
void printerClose();
void printerSetEndWait(int ms);
// The first failure of the printer since the command or the capture file was set, even one an
// editor reported and went on from; empty when there was none.
std::string printerTrouble();
constexpr std::size_t printerBacklogLimit = std::size_t{1} << 20;
constexpr int printerEndWaitMs = 2000;

// Fault injection for tests: the n-th write (counting from 0, across all files) or the next
// close of a created file fails as if the disk were full. -1 switches a fault off.
struct FileFaults {
  long failWriteAt = -1;
  bool failClose = false;
  long writes = 0;
  long failPrintAt = -1;  // the n-th byte to the capture file fails as on a full disk
  long prints = 0;
};
extern FileFaults fileFaults;
