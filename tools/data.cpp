// keldoravinth-data: turns the readable sources of the pictures and stages into the game's files
// "castle.CGA" and "boards", takes any such files back apart into sources, and draws PNG images
// of a picture set and of a stage. Nothing is written when an input is at fault.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/licence.h"
#include "common/input_file.h"
#include "common/output_file.h"
#include "data/content_render.h"
#include "data/icon_render.h"
#include "data/picture_source.h"
#include "data/pictures.h"
#include "data/stage_link.h"
#include "data/stage_source.h"
#include "data/state.h"
#include "headless/png.h"

namespace fs = std::filesystem;

namespace {

// The tool's messages, through the C library's streams (the C++ library's would set up its
// locales for them first).
void say(std::FILE* to, const std::string& text) { std::fputs(text.c_str(), to); }

// main prints this text for help and when no command is given. Its numbers are written out by
// hand, so a change to inputLimit, to a default scale or to the 16..512 of iconCommand has to be
// made here as well.
const char* const usage =
    "usage: keldoravinth-data COMMAND ...\n"
    "       keldoravinth-data --help | --version\n"
    "\n"
    "  pack-pictures OUT.CGA [--fill] SET.txt...\n"
    "      Packs picture sources (each names its set 1..5 on its first line) into a picture\n"
    "      file of 455 records. With --fill a set that no source gives is a copy of set 1.\n"
    "  unpack-pictures FILE.CGA DIR\n"
    "      Writes DIR/set1.txt .. DIR/set5.txt; packing them gives FILE.CGA back byte for byte.\n"
    "  pack-stages OUT STAGES.txt...\n"
    "      Packs stage sources, in the order given, into a stage file; the stages are numbered\n"
    "      from 1 on across the sources. More than 50 stages, which the game does not read, are\n"
    "      refused.\n"
    "  unpack-stages FILE DIR\n"
    "      Writes DIR/stage01.txt, DIR/stage02.txt, ..., one a stage, at most the 50 stages the\n"
    "      game reads: whatever FILE holds after them is the last source's tail. Packing them in\n"
    "      name order gives FILE back byte for byte.\n"
    "  sheet FILE.CGA SET OUT.png [--scale N] [--tall-pixels]\n"
    "      Every picture of set SET (1..5) with its code and number; N pixels a picture pixel\n"
    "      (default 4).\n"
    "  render-stage BOARDS FILE.CGA STAGE OUT.png [--scale N] [--lit] [--tall-pixels]\n"
    "      Stage STAGE as play begins, in its story's picture set, with the man and the present\n"
    "      creatures at their start cells (default scale 2). A dark stage shows dark unless --lit.\n"
    "  icon FILE.CGA SET CODE SIZE OUT.png\n"
    "      An application icon of SIZE x SIZE pixels (16..512) from picture CODE (a character,\n"
    "      or its number 32..122) of set SET: the picture's cell, transparent around it.\n"
    "  share-stage BOARDS N\n"
    "      Prints stage N of BOARDS as the text of a link (its 192 bytes in base64url): the web\n"
    "      page plays it from its address with #stage= and this text after it.\n"
    "  add-shared BOARDS TEXT\n"
    "      Adds the stage of a link's text (the text, or the whole link) as the last stage of\n"
    "      BOARDS, if the game can play it and BOARDS holds fewer than 50 stages.\n"
    "  --tall-pixels draws each pixel 1.2 times as tall as wide: the 4:3 shape of the window\n"
    "      (a stage at scale 2 is 640 x 480).\n"
    "\n"
    "Every input is a regular file of at most 16 MB. Errors name the file and the line; the\n"
    "exit status is 1 on an error (an output not written in full included), 2 on a usage error.\n";

// Thrown when an input or an output is at fault; main prints the message and ends with status 1.
// It does not derive from std::exception, so main needs a handler for it by name.
struct Failure {
  std::string message;
};
// Thrown when the command line itself is wrong; main adds a hint at --help and ends with status 2.
struct UsageFailure {
  std::string message;
};

// The last input read, which a failure of memory is reported with: what a command holds in
// memory is made from its inputs.
std::string working;

// Every input is a regular file of at most 16 MB (far more than a picture file, a stage file of
// 50 stages or their sources): a device, a pipe or a directory is refused, without waiting.
constexpr std::size_t inputLimit = std::size_t{16} << 20;

// The name is noted in working before the read starts, so that running out of memory during the
// read is already reported with this file.
std::string readText(const std::string& name) {
  working = name;
  std::string text;
  InputFileFault fault;
  if (!readInputFile(name, inputLimit, text, fault)) throw Failure{name + ": " + fault.why};
  return text;
}

std::vector<std::uint8_t> readBytes(const std::string& name) {
  const std::string s = readText(name);
  return {s.begin(), s.end()};
}

// Files that a command writes are first written whole under fresh names beside their own and
// renamed into place only once all of them are complete (common/output_file.h: a name that
// leads through links is written where they lead, a device is written as it is).
class Output {
 public:
  // The flush makes the buffered bytes reach the system here, so a full disk is found while the
  // file still has its temporary name and before commit renames anything.
  void add(const std::string& name, const std::string& content) {
    std::FILE* f = open(name);
    if (std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fflush(f) != 0) failed(name);
  }
  // The image is made and written a band of rows at a time; with `tall` each pixel is 1.2
  // times as tall as wide (data/content_render.h).
  void addPng(const std::string& name, BandedImage& image, bool tall, bool alpha = false) {
    // The writer asks for output rows from 0 to height - 1, and the lambda turns each into the
    // image row it shows. With tall there are more output rows than image rows, so some are drawn
    // again and the stretched image is never held in memory.
    const int height = tall ? tallHeight(image.height()) : image.height();
    const auto row = [&](int y) { return image.row(tall ? tallRowSource(y, image.height()) : y); };
    if (!writePngRowsTo(open(name), image.width(), height, alpha, row)) failed(name);
  }
  // Call this once, after the last add or addPng. If an exception leaves the command earlier, the
  // destructor of files_ drops what was written and the old files stay as they were.
  void commit() {
    for (File& f : files_) {
      std::string error;
      if (!f.out->commit(error)) throw Failure{f.name + ": cannot be written: " + error};
    }
    files_.clear();
  }

 private:
  // The entry goes into files_ before create is tried, so the OutputFile has an owner from the
  // start. The stream returned stays with that OutputFile: callers write to it and do not close
  // it.
  std::FILE* open(const std::string& name) {
    files_.push_back({name, std::make_unique<OutputFile>()});
    std::string error;
    if (!files_.back().out->create(name, error)) throw Failure{name + ": cannot be written: " + error};
    return files_.back().out->file();
  }
  [[noreturn]] void failed(const std::string& name) {
    // errno is copied first, because building the message allocates memory and may change it. A
    // value of 0 gives the plain words "write failed".
    const int why = errno;
    throw Failure{name + ": cannot be written: " + (why ? std::strerror(why) : "write failed")};
  }
  struct File {
    std::string name;
    std::unique_ptr<OutputFile> out;  // dropped (nothing left) unless committed
  };
  std::vector<File> files_;
};

// Accepts a file of exactly the right length and cuts it into pictures, one set after another. The
// 455 records are 5 sets of 91 pictures, for the codes 32 to 122.
PictureLibrary readPictureFile(const std::string& name) {
  const std::vector<std::uint8_t> bytes = readBytes(name);
  const std::size_t want = static_cast<std::size_t>(pictureRecords) * pictureBytes;
  if (bytes.size() < want)
    throw Failure{name + ": holds " + std::to_string(bytes.size()) + " bytes; a picture file has " +
                  std::to_string(want)};
  // A PictureLibrary has no place for further bytes. Refusing them here keeps the promise that
  // unpacking and packing again gives the same file.
  if (bytes.size() > want)
    throw Failure{name + ": holds " + std::to_string(bytes.size() - want) +
                  " bytes past its 455 records, which the game never reads"};
  PictureLibrary library;
  std::size_t at = 0;
  // The length was checked above, so at moves through the file picture by picture and ends exactly
  // at its last byte.
  for (auto& set : library.sets)
    for (auto& picture : set) {
      std::copy_n(bytes.begin() + static_cast<long>(at), pictureBytes, picture.begin());
      at += pictureBytes;
    }
  return library;
}

// The reverse of readPictureFile: it must walk the sets and pictures in the same order, or a file
// would not survive being unpacked and packed.
std::string libraryBytes(const PictureLibrary& library) {
  std::string out;
  for (const auto& set : library.sets)
    for (const auto& picture : set) out.append(picture.begin(), picture.end());
  return out;
}

int parseArgNumber(const std::string& s, int lo, int hi, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  // strtol leaves end at the first character it could not use, so "4x" is refused at the x. An
  // empty string needs its own test, since end then points at the closing zero just as after a
  // good number. A number too large for long comes back as the largest long, which is above the
  // limits used here.
  if (s.empty() || *end || v < lo || v > hi)
    throw UsageFailure{std::string(what) + " must be a number " + std::to_string(lo) + ".." +
                       std::to_string(hi) + ", not \"" + s + "\""};
  return static_cast<int>(v);
}

void packPictures(const std::vector<std::string>& args) {
  std::vector<std::string> sources;
  bool fill = false;
  // The first argument is OUT.CGA, so the search for --fill and sources starts at 1. With no
  // arguments at all the loop does not run and the test below refuses the call before args[0] is
  // used.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--fill") fill = true;
    else sources.push_back(args[i]);
  }
  if (sources.empty()) throw UsageFailure{"pack-pictures needs OUT.CGA and the set sources"};
  PictureLibrary library{};
  // Which source gave each set, at index set - 1; an empty name means none yet. Both the check for
  // a set given twice and the filling below go by it.
  std::array<std::string, pictureSets> from;
  for (const std::string& name : sources) {
    PictureSetSource s = parsePictureSource(readText(name), name);
    if (!from[s.set - 1].empty())
      throw Failure{name + ":1: set " + std::to_string(s.set) + " is also given by " + from[s.set - 1]};
    from[s.set - 1] = name;
    library.sets[s.set - 1] = s.pictures;
  }
  // Set 1 is looked at first, so if it is missing the command stops before anything is copied.
  // With sources for sets 1 and 3 and --fill, sets 2, 4 and 5 become copies of set 1; without
  // --fill the missing set 2 ends the command.
  for (int s = 1; s <= pictureSets; ++s) {
    if (!from[s - 1].empty()) continue;
    if (!fill) throw Failure{"no source gives set " + std::to_string(s) + " (use --fill to copy set 1)"};
    if (from[0].empty()) throw Failure{"--fill needs the source of set 1"};
    library.sets[s - 1] = library.sets[0];
    say(stderr, "keldoravinth-data: set " + std::to_string(s) + " is a copy of set 1 (" + from[0] + ")\n");
  }
  Output out;
  out.add(args[0], libraryBytes(library));
  out.commit();
}

void unpackPictures(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageFailure{"unpack-pictures needs FILE.CGA and DIR"};
  // The picture file is read and checked before the directory is made, so a faulty one leaves no
  // new directory behind.
  const PictureLibrary library = readPictureFile(args[0]);
  fs::create_directories(args[1]);
  Output out;
  for (int s = 1; s <= pictureSets; ++s)
    out.add((fs::path(args[1]) / ("set" + std::to_string(s) + ".txt")).string(),
            writePictureSource(s, library.sets[s - 1]));
  out.commit();
}

void packStages(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageFailure{"pack-stages needs OUT and the stage sources"};
  StageSource all;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The test stands at the start of the next round, so a tail in the last source passes. With
    // sources A and B, a tail in A is refused when B's turn comes, with the file and line of the
    // tail: stages after it would not be read as stages.
    if (!all.tail.empty())
      throw SourceError(all.tailFile, all.tailLine, "a tail must end the last source of the pack");
    // The parser is told the number its first stage must have: after a source with 3 stages, the
    // next one starts at 4.
    StageSource s = parseStageSource(readText(args[i]), args[i], static_cast<int>(all.stages.size()) + 1);
    all.stages.insert(all.stages.end(), s.stages.begin(), s.stages.end());
    if (!s.tail.empty()) {
      all.tail = s.tail;
      all.tailFile = s.tailFile;
      all.tailLine = s.tailLine;
    }
  }
  if (all.stages.size() > static_cast<std::size_t>(maxStages))
    throw Failure{"the sources hold " + std::to_string(all.stages.size()) + " stages; the game reads at most " +
                  std::to_string(maxStages)};
  const std::vector<std::uint8_t> bytes = joinStageFile(all);
  Output out;
  out.add(args[0], std::string(bytes.begin(), bytes.end()));
  out.commit();
}

// The stages the game reads: at most 50, up to a byte 26 where a stage would begin. What follows
// them is the file's tail, which the game never reads.
StageSource readStageFile(const std::string& name) {
  const std::vector<std::uint8_t> bytes = readBytes(name);
  // Only the part that can hold 50 stages is split: 50 records of 192 bytes are 9600 bytes. Of a
  // file of 10000 bytes, the last 400 skip the splitting.
  const std::size_t read = std::min(bytes.size(), static_cast<std::size_t>(maxStages) * static_cast<std::size_t>(stageRecordBytes));
  StageSource file = splitStageFile(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(read)));
  // These bytes go behind any tail the split has already found, which keeps the order they have in
  // the file, so that joining gives it back unchanged.
  file.tail.insert(file.tail.end(), bytes.begin() + static_cast<long>(read), bytes.end());
  return file;
}

void unpackStages(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageFailure{"unpack-stages needs FILE and DIR"};
  const StageSource file = readStageFile(args[0]);
  fs::create_directories(args[1]);
  Output out;
  const std::size_t n = file.stages.size();
  // k counts from 1. Two digits with a leading zero make name order the same as stage order up to
  // stage 50, which a shell pattern handing the files to pack-stages relies on.
  auto name = [&](std::size_t k) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "stage%02zu.txt", k);
    return (fs::path(args[1]) / buf).string();
  };
  for (std::size_t k = 0; k < n; ++k) {
    std::string text = writeStageSource(file.stages[k], static_cast<int>(k + 1));
    // The tail belongs to the last source alone, because packStages refuses one that has another
    // source after it.
    if (k + 1 == n) text += writeStageTail(file.tail);
    out.add(name(k + 1), text);
  }
  // A file without a single stage still gives one source, holding just the tail, so that
  // pack-stages has something to rebuild it from.
  if (n == 0) out.add(name(1), writeStageTail(file.tail));
  out.commit();
}

// Takes the options out of args wherever they stand, so that callers can count and index what is
// left as plain operands. lit and tall are set to true but not cleared, so callers start them at
// false. If --scale is given twice, the later one counts.
int takeScale(std::vector<std::string>& args, int fallback, bool& lit, bool& tall) {
  int scale = fallback;
  // i moves on only past an argument that stays; after an erase the next argument has slid into
  // the same place and must be looked at too.
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "--scale" && i + 1 < args.size()) {
      scale = parseArgNumber(args[i + 1], 1, 8, "--scale");
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else if (args[i] == "--lit") {
      lit = true;
      args.erase(args.begin() + static_cast<long>(i));
    } else if (args[i] == "--tall-pixels") {
      tall = true;
      args.erase(args.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return scale;
}

// args is a copy because takeScale removes the options from it.
void sheet(std::vector<std::string> args) {
  bool lit = false, tall = false;
  const int scale = takeScale(args, 4, lit, tall);
  if (args.size() != 3) throw UsageFailure{"sheet needs FILE.CGA, SET and OUT.png"};
  const PictureLibrary library = readPictureFile(args[0]);
  const int set = parseArgNumber(args[1], 1, pictureSets, "SET");
  BandedImage image = sheetImage(library, set, scale);
  Output out;
  out.addPng(args[2], image, tall);
  out.commit();
}

void renderStageCommand(std::vector<std::string> args) {
  bool lit = false, tall = false;
  const int scale = takeScale(args, 2, lit, tall);
  if (args.size() != 4) throw UsageFailure{"render-stage needs BOARDS, FILE.CGA, STAGE and OUT.png"};
  const StageSource file = readStageFile(args[0]);
  const PictureLibrary library = readPictureFile(args[1]);
  const int n = parseArgNumber(args[2], 1, maxStages, "STAGE");
  // The two limits end differently. With a file of 12 stages, 51 is refused above as a usage error
  // with status 2, while 13 passes there and is refused here, with status 1, since it depends on
  // the file.
  if (n > static_cast<int>(file.stages.size()))
    throw Failure{args[0] + ": holds " + std::to_string(file.stages.size()) + " stages, not " +
                  std::to_string(n)};
  // Stages are numbered from 1 for the user and for pictureSetOfStage, but stored from 0.
  BandedImage image = stageImage(file.stages[n - 1], library, pictureSetOfStage(n), lit, scale);
  Output out;
  out.addPng(args[3], image, tall);
  out.commit();
}

void iconCommand(const std::vector<std::string>& args) {
  if (args.size() != 5) throw UsageFailure{"icon needs FILE.CGA, SET, CODE, SIZE and OUT.png"};
  const PictureLibrary library = readPictureFile(args[0]);
  const int set = parseArgNumber(args[1], 1, pictureSets, "SET");
  // One character stands for itself, so "5" means the picture of the character 5, whose number is
  // 53, and not picture number 5. Nothing is lost by this, as the numbers 32 to 122 all have at
  // least two digits. The cast keeps bytes above 127 from turning negative.
  const int code = args[2].size() == 1 ? static_cast<unsigned char>(args[2][0])
                                       : parseArgNumber(args[2], firstCode, lastCode, "CODE");
  // Numbers were already checked by parseArgNumber, so this catches single characters outside the
  // range, such as '~', which is 126.
  if (code < firstCode || code > lastCode)
    throw UsageFailure{"CODE must be a character from ' ' to 'z', not \"" + args[2] + "\""};
  const int size = parseArgNumber(args[3], 16, 512, "SIZE");
  Output out;
  BandedImage icon = iconImage(*library.find(set, code), size);
  // Icons keep square pixels and are written with an alpha channel, which carries the transparent
  // surround.
  out.addPng(args[4], icon, false, true);
  out.commit();
}

// Stages passed on as links, as the web page makes and reads them (data/stage_link.h).
void shareStage(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageFailure{"share-stage needs BOARDS and N"};
  const std::vector<std::uint8_t> bytes = readBytes(args[0]);
  const int n = parseArgNumber(args[1], 1, maxStages, "N");
  // Stage n needs n whole records: a file of 500 bytes holds 2, so stage 3, which would end at
  // byte 576, is refused. The copy below relies on this test.
  if (static_cast<std::size_t>(n) * stageRecordBytes > bytes.size())
    throw Failure{args[0] + ": has no stage " + std::to_string(n) + " (it holds " +
                  std::to_string(bytes.size() / stageRecordBytes) + " whole)"};
  StageBytes record;
  std::copy_n(bytes.begin() + static_cast<long>(n - 1) * stageRecordBytes, stageRecordBytes, record.begin());
  // The text goes to standard output by itself, while errors go to stderr, so it can be piped on.
  say(stdout, stageLinkText(record) + "\n");
}

void addShared(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageFailure{"add-shared needs BOARDS and the link's TEXT"};
  StageBytes record;
  std::string why;
  // The link is decoded before BOARDS is read, and why carries the reason from whichever of the
  // two steps refuses.
  if (!stageFromLinkText(args[1], record, why)) throw Failure{"the shared stage: " + why};
  std::vector<std::uint8_t> bytes = readBytes(args[0]);
  if (!appendStage(bytes, record, why)) throw Failure{args[0] + ": " + why};
  // BOARDS is both input and output. The whole new content is written beside it first, so the old
  // file stays in place until commit.
  Output out;
  out.add(args[0], std::string(bytes.begin(), bytes.end()));
  out.commit();
  // Said only after the commit has succeeded. The number comes from the length of the file with
  // the new stage on its end.
  say(stdout, "added as stage " + std::to_string(bytes.size() / stageRecordBytes) + " of " + args[0] + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    say(stdout, usage);
    // The same text serves both cases, but a call without a command counts as a usage error, while
    // asking for help succeeds.
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    say(stdout, std::string("keldoravinth-data " KV_VERSION "\n") + licenceNotice);
    return 0;
  }
  const std::string command = args[0];
  // With the command's name gone, args[0] is the first operand in each command function.
  args.erase(args.begin());
  // Each command reports trouble by throwing. Leaving it that way destroys its Output, so
  // uncommitted files are gone before the message is printed.
  try {
    if (command == "pack-pictures") packPictures(args);
    else if (command == "unpack-pictures") unpackPictures(args);
    else if (command == "pack-stages") packStages(args);
    else if (command == "unpack-stages") unpackStages(args);
    else if (command == "sheet") sheet(args);
    else if (command == "render-stage") renderStageCommand(args);
    else if (command == "icon") iconCommand(args);
    else if (command == "share-stage") shareStage(args);
    else if (command == "add-shared") addShared(args);
    else throw UsageFailure{"unknown command \"" + command + "\""};
  } catch (const UsageFailure& e) {
    say(stderr, "keldoravinth-data: " + e.message + "\n(keldoravinth-data --help lists the commands)\n");
    return 2;
  } catch (const Failure& e) {
    say(stderr, "keldoravinth-data: " + e.message + "\n");
    return 1;
  } catch (const SourceError& e) {
    // Printed without the tool's name in front, unlike the other messages.
    say(stderr, std::string(e.what()) + "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, which is a base of bad_alloc
    // and would take it first.
    say(stderr, "keldoravinth-data: " + (working.empty() ? "" : working + ": ") + "out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    // Catches what the library throws, such as a directory that create_directories cannot make.
    // The file named is the last input read, which need not be the one at fault.
    say(stderr, "keldoravinth-data: " + (working.empty() ? "" : working + ": ") + e.what() + "\n");
    return 1;
  }
  return 0;
}
