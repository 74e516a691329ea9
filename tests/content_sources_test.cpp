// The readable sources of pictures and stages: every file the game can read comes back byte for
// byte through them, the friendly fields land where the game reads them, and a malformed
// source is refused with its file and line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data/content_render.h"
#include "data/picture_source.h"
#include "graphics/graphics.h"
#include "data/stage_source.h"
#include "data/state.h"
#include "test_support.h"

namespace {

// Packs w * h random two-bit pixels, with spare bytes after them on request. A 20x20 image takes 6
// header bytes and 20 rows of 5 bytes, 106 of the record's 110, so the three spare bytes still
// fit. The zero between two other values checks that spare data does not end at a zero.
Picture imageRecord(int w, int h, std::mt19937& rng, bool spare) {
  PictureImage image;
  image.width = w;
  image.height = h;
  for (int i = 0; i < w * h; ++i) image.pixels.push_back(static_cast<std::uint8_t>(rng() & 3));
  if (spare) image.spare = {0x12, 0, 0xff};
  return joinPicture(image);
}

// A set with every kind of record the picture editor or another tool can leave behind.
PictureSet awkwardSet(unsigned seed) {
  // The seed alone fixes the whole set, so a failing one can be made again. Every code first gets
  // a plain 20x20 image, then codes 32 to 41 are replaced one by one; a change in their order
  // changes the random pixels of the later ones.
  std::mt19937 rng(seed);
  PictureSet set;
  for (auto& p : set) p = imageRecord(20, 20, rng, false);
  set[0] = imageRecord(20, 20, rng, true);       // code 32 with spare bytes
  set[1] = imageRecord(1, 1, rng, false);
  set[2] = imageRecord(7, 3, rng, true);
  set[3] = imageRecord(19, 20, rng, false);
  set[4] = imageRecord(20, 1, rng, true);
  set[5].fill(0);                                // all zero: no image at all
  for (auto& b : set[6]) b = static_cast<std::uint8_t>(rng());  // noise
  set[7] = imageRecord(5, 5, rng, false);
  // Five pixels take 10 bits, so each row has two bytes. Byte 6 holds the first four pixels of the
  // first stored row, byte 7 the fifth in its top two bits, and the low bits set here belong to no
  // pixel.
  set[7][6 + 1] |= 0x03;                         // a bit after the fifth pixel of a row
  set[8] = imageRecord(20, 20, rng, false);
  // The header is three little-endian words: bits a pixel at offset 0, width at 2, height at 4.
  // This changes the low byte of the width.
  set[8][2] = 21;                                // wider than a cell
  set[9] = imageRecord(20, 20, rng, false);
  set[9][0] = 1;                                 // not two bits a pixel
  return set;
}

}  // namespace

TEST(PictureSource, EverySetComesBackByteForByte) {
  for (int s = 1; s <= pictureSets; ++s) {
    const PictureSet set = awkwardSet(static_cast<unsigned>(s));
    const std::string text = writePictureSource(s, set);
    const PictureSetSource back = parsePictureSource(text, "set.txt");
    EXPECT_EQ(back.set, s);
    EXPECT_EQ(back.name, storyNames[s - 1]);
    for (int c = 0; c < codesPerSet; ++c) EXPECT_EQ(back.pictures[c], set[c]) << "code " << c + 32;
  }
}

TEST(PictureSource, RecordsThatAreNoPlainImageAreKeptRaw) {
  const PictureSet set = awkwardSet(3);
  EXPECT_FALSE(splitPicture(set[1]).raw);
  EXPECT_FALSE(splitPicture(set[2]).raw);
  // Written as pixel rows, these records could not come back unchanged: set[7], for one, would
  // lose its stray bit. They have to be recognised here so that the writer gives their bytes in
  // hex instead.
  for (int k : {5, 6, 7, 8, 9}) EXPECT_TRUE(splitPicture(set[k]).raw) << k;
  const std::string text = writePictureSource(1, set);
  // '(' is code 40, so it names set[8], the record that claims a width of 21. The quote below is
  // code 34, the 7x3 image of set[2], which stays a drawing in spite of its spare bytes.
  EXPECT_NE(text.find("\npicture ( raw\nraw "), std::string::npos);
  EXPECT_NE(text.find("\npicture \" 7x3\n"), std::string::npos);
}

TEST(PictureSource, PixelRowsAreTopFirstAndPackAsTheScreenDoes) {
  std::string text = "set 2 \"Aztek Town.\"\n";
  for (int c = firstCode; c <= lastCode; ++c) {
    // For code 32 the header has three blanks in a row, the middle one being the code itself. Each
    // code needs a picture, so all but 'a' get a single pixel.
    text += std::string("picture ") + static_cast<char>(c) + (c == 'a' ? " 4x2" : " 1x1") + "\n";
    text += c == 'a' ? "3.12\n....\n" : ".\n";
  }
  const PictureSetSource s = parsePictureSource(text, "t.txt");
  const Picture& a = s.pictures['a' - firstCode];
  // Three header words come first: 2 bits, width 4, height 2. The bottom row is all zero, and the
  // top row 3, 0, 1, 2 packs from the high bits down as 11 00 01 10, which is 0xC6.
  const std::vector<std::uint8_t> expected = {2, 0, 4, 0, 2, 0, 0x00, 0xC6};  // bottom row first
  EXPECT_EQ(std::vector<std::uint8_t>(a.begin(), a.begin() + 8), expected);
}

TEST(PictureSource, TheBlankCodeSurvivesTrimmedLines) {
  std::mt19937 rng(1);
  PictureSet set;
  for (auto& p : set) p = imageRecord(20, 20, rng, false);
  std::string text = writePictureSource(1, set);
  // An editor that strips trailing blanks must not lose code 32.
  std::string trimmed;
  // Walks the text line by line and relies on a newline at its very end. Without one, find would
  // give npos, and npos + 1 wraps to 0, so the loop would start over.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string l = text.substr(start, end - start);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    trimmed += l + "\n";
    start = end + 1;
  }
  EXPECT_EQ(parsePictureSource(trimmed, "t.txt").pictures[0], set[0]);
}

TEST(PictureSource, MalformedSourcesNameTheLine) {
  std::mt19937 rng(5);
  PictureSet set;
  for (auto& p : set) p = imageRecord(20, 20, rng, false);
  const std::string good = writePictureSource(1, set);
  // Line 3 is the header of code 32, lines 4..23 its rows, line 25 the header of '!'.
  auto replaceLine = [&](int n, const std::string& with) {
    std::string t = good;
    std::size_t at = 0;
    // Steps past n - 1 newlines to the start of line n. The replacement leaves that line's own
    // newline in place, so the numbers of the lines after it hold.
    for (int i = 1; i < n; ++i) at = t.find('\n', at) + 1;
    return t.replace(at, t.find('\n', at) - at, with);
  };
  struct Case {
    std::string text;
    // Zero where the fault belongs to no single line: an empty source, or one that ends before the
    // header of 'z'.
    int line;
    const char* says;
  } cases[] = {
      {"", 0, "empty file"},
      {replaceLine(1, "set 6 \"Six.\""), 1, "set N"},
      {replaceLine(3, "picture"), 3, "picture header"},
      {replaceLine(3, "picture  21x20"), 3, "WxH"},
      {replaceLine(5, "..................."), 5, "19 characters"},
      {replaceLine(6, "1111111111x111111111"), 6, "'x' is not a pixel"},
      {replaceLine(25, "picture   20x20"), 25, "appears twice"},
      {replaceLine(25, "picture ! raw"), 25, "220 hex digits"},
      {replaceLine(24, "spare 00112233445566"), 24, "only 4 follow"},
      {good.substr(0, good.rfind("picture z")), 0, "\"z\""},
      {good.substr(0, good.rfind('\n', good.size() - 2) + 1), 0, ""},
  };
  // The last case drops the final row of 'z'. In the full text the 20 rows are the last 20 lines,
  // so the line count less 20 is the header, and the short picture is reported there.
  cases[10].line = static_cast<int>(std::count(good.begin(), good.end(), '\n')) - 20;
  cases[10].says = "19 of its 20 rows";
  for (const Case& c : cases) {
    try {
      parsePictureSource(c.text, "set1.txt");
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const SourceError& e) {
      EXPECT_EQ(e.file, "set1.txt");
      EXPECT_EQ(e.line, c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

namespace {

std::vector<std::uint8_t> stageFileOf(const std::vector<StageRecord>& records,
                                      const std::vector<std::uint8_t>& tail) {
  StageSource s;
  s.stages = records;
  s.tail = tail;
  return joinStageFile(s);
}

// Unpacks into one source per stage, parses them in order and packs again.
std::vector<std::uint8_t> throughSources(const std::vector<std::uint8_t>& file) {
  const StageSource split = splitStageFile(file);
  StageSource all;
  const std::size_t n = split.stages.size();
  // A file without stages still needs one pass, or its tail would never go through a source. In
  // that pass the stage text is empty and the tail is all there is to parse.
  for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k) {
    std::string text = k < n ? writeStageSource(split.stages[k], static_cast<int>(k + 1)) : "";
    if (k + 1 >= n) text += writeStageTail(split.tail);
    // The last argument is the number the source's first stage must bear. It counts from 1, as the
    // writer above does, and a mismatch is refused.
    StageSource s = parseStageSource(text, "s.txt", static_cast<int>(k + 1));
    all.stages.insert(all.stages.end(), s.stages.begin(), s.stages.end());
    if (!s.tail.empty()) all.tail = s.tail;
  }
  return joinStageFile(all);
}

}  // namespace

TEST(StageSource, EveryLoadableFileComesBackByteForByte) {
  std::mt19937 rng(7);
  StageRecord plain;
  for (int i = 0; i < 160; ++i) plain.bytes[i] = static_cast<std::uint8_t>(32 + rng() % 91);
  for (int i = 160; i < 192; ++i) plain.bytes[i] = static_cast<std::uint8_t>(rng() % 16);
  plain.bytes[160] = 'D';
  StageRecord odd;
  for (auto& b : odd.bytes) b = static_cast<std::uint8_t>(rng());
  // The first byte of a record must not be 26, which there means that the stages have ended.
  // Further in, as at byte 8 below, 26 is an ordinary cell.
  odd.bytes[0] = 'a';
  odd.bytes[5] = '{';   // the escape's own characters as cells
  odd.bytes[6] = '}';
  odd.bytes[7] = '|';
  odd.bytes[8] = 26;
  odd.bytes[160] = 'd';  // a dark mark the game reads as light
  odd.bytes[173] = 'x';  // a presence mark the game reads as absent
  StageRecord cut = plain;
  // Cells are stored column by column, ten to a column, so 100 bytes keep columns 0 to 9 and lose
  // the other six along with all the fields.
  cut.length = 100;
  std::fill(cut.bytes.begin() + 100, cut.bytes.end(), 26);

  const std::vector<std::vector<std::uint8_t>> files = {
      {},
      stageFileOf({plain}, {}),
      stageFileOf({plain, odd, plain}, {}),
      stageFileOf({odd, plain}, {26}),
      stageFileOf({plain}, {26, 'j', 'u', 'n', 'k', 0, 255}),
      stageFileOf({plain, cut}, {}),
      {26, 1, 2, 3},
  };
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(throughSources(files[i]), files[i]) << i;
}

TEST(StageSource, FieldsLandWhereTheGameReadsThem) {
  TestMachine tm;
  std::string text =
      "# a comment\n"
      "stage 3\n"
      "|aaaaaaaaaaaaaaaa|\n"
      "|b              c|\n";
  // Rows 2 to 8, which with the two above and the one below make the ten rows of a stage. The
  // escape {200} counts as one cell, so each row is still 16 wide.
  for (int y = 2; y < 9; ++y) text += "|bbbbbbbbbbbbbbb{200}|\n";
  text +=
      "|bbbbbbbbbbbbbbbb|\n"
      "time 900\n"
      "dark yes\n"
      "man 3 8\n"
      "fool 5 8 left down every 3\n"
      "spider present 6 7 right up every 2\n"
      "merlin absent 1 2 left up every 4\n"
      "wizard present 9 1 every 5\n"
      "monkey absent 10 8 right down every 300\n";
  // Returns the parser's message, or an empty string if the source was accepted, which then fails
  // the assertion below.
  const auto bad = [&] {
    try {
      parseStageSource(text, "s.txt", 3);
    } catch (const SourceError& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  ASSERT_NE(bad.find("every N  with N 0..255"), std::string::npos) << bad;
  // 300 cut down to one byte would also be 44, so the value checked at the end cannot show that
  // 300 was refused; the assertion above does.
  text.replace(text.find("every 300"), 9, "every 44");
  const StageSource s = parseStageSource(text, "s.txt", 3);
  ASSERT_EQ(s.stages.size(), 1u);
  // The source says stage 3 but is decoded into slot 1. The record itself carries no number, so
  // the caller picks the slot.
  decodeStage(1, s.stages[0].bytes.data());
  const Board& b = g.stageBoards[1];
  EXPECT_EQ(b.at(0, 0), 'a');
  EXPECT_EQ(b.at(1, 1), ' ');
  EXPECT_EQ(b.at(15, 1), 'c');
  EXPECT_EQ(b.at(15, 4), 200);
  // Row 10 is below the ten rows of the source. No byte of the record stands for it; decoding has
  // to supply the 'a'.
  EXPECT_EQ(b.at(15, 10), 'a');
  EXPECT_EQ(g.stageTime[1], 900);
  EXPECT_EQ(g.stageDark[1], 1);
  EXPECT_EQ(g.stageManX[1], 3);
  EXPECT_EQ(g.stageManY[1], 8);
  EXPECT_EQ(g.stageFoolX[1], 5);
  // Left and up are -1, right and down are 1, since rows count from the top.
  EXPECT_EQ(g.stageFoolDx[1], -1);
  EXPECT_EQ(g.stageFoolDy[1], 1);
  EXPECT_EQ(g.foolActivity[1], 3);
  EXPECT_EQ(g.stageSpiderPresent[1], 1);
  EXPECT_EQ(g.stageSpiderY[1], 7);
  EXPECT_EQ(g.stageSpiderDy[1], -1);
  EXPECT_EQ(g.spiderActivity[1], 2);
  // An absent creature keeps its direction and activity, so that the record can be written back in
  // full.
  EXPECT_EQ(g.stageMerlinPresent[1], 0);
  EXPECT_EQ(g.stageMerlinDx[1], -1);
  EXPECT_EQ(g.merlinActivity[1], 4);
  EXPECT_EQ(g.stageWizardPresent[1], 1);
  EXPECT_EQ(g.stageWizardX[1], 9);
  EXPECT_EQ(g.wizardActivity[1], 5);
  EXPECT_EQ(g.stageMonkeyX[1], 10);
  EXPECT_EQ(g.monkeyActivity[1], 44);
  // And the game's own writer gives the same record back.
  std::uint8_t again[stageRecordBytes];
  // Encodes from the globals that decodeStage filled, so a field lost on the way in shows up as a
  // differing byte here.
  encodeStage(1, again);
  EXPECT_TRUE(std::equal(again, again + stageRecordBytes, s.stages[0].bytes.begin()));
}

TEST(StageSource, MalformedSourcesNameTheLine) {
  StageRecord r;
  r.bytes.fill('b');
  r.bytes[160] = 'L';
  const std::string good = writeStageSource(r, 1);  // lines: 1 stage, 2..11 rows, 12.. fields
  auto replaceLine = [&](int n, const std::string& with) {
    std::string t = good;
    std::size_t at = 0;
    for (int i = 1; i < n; ++i) at = t.find('\n', at) + 1;
    return t.replace(at, t.find('\n', at) - at, with);
  };
  struct Case {
    std::string text;
    // A missing field is reported at the stage line, since it has no line of its own, and a
    // repeated one at its second place with the first named in the message.
    int line;
    const char* says;
  } cases[] = {
      {replaceLine(1, "stage 2"), 1, "where stage 1 belongs"},
      {replaceLine(1, "stag 1"), 1, "expected  stage N"},
      {replaceLine(3, "bbbbbbbbbbbbbbbb"), 3, "between bars"},
      {replaceLine(3, "|bbbbbbbbbbbbbbb|"), 3, "15 cells"},
      {replaceLine(3, "|bbbbbbbbbbbbbbbbb|"), 3, "more than 16"},
      {replaceLine(3, "|bbbbbbbbbbbbbbb~|"), 3, "write it as {126}"},
      {replaceLine(3, "|bbbbbbbbbbbbbbb{300}|"), 3, "{N}"},
      {replaceLine(2, "|{26}bbbbbbbbbbbbbbb|"), 2, "end of the file"},
      {replaceLine(12, "dark maybe"), 12, "dark yes|no"},
      {replaceLine(13, "man 3"), 13, "man X Y"},
      {replaceLine(14, "fool 1 1 sideways down every 1"), 14, "horizontal direction"},
      {replaceLine(14, "fool 1 1 right down often 1"), 14, "every N"},
      {replaceLine(15, "spider maybe 1 1 right down every 1"), 15, "presence"},
      {replaceLine(15, "dark no"), 15, "given twice (first on line 12)"},
      {replaceLine(19, "time 70000"), 19, "time N"},
      {replaceLine(19, "colour 3"), 19, "unknown field"},
      {replaceLine(19, "# no time"), 1, "lacks time"},
      {good + "tail 00\n", 20, "begin with 1a"},
      {good + "tail 1a\nstage 2\n", 21, "only tail lines"},
  };
  for (const Case& c : cases) {
    try {
      parseStageSource(c.text, "stage01.txt", 1);
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const SourceError& e) {
      EXPECT_EQ(e.file, "stage01.txt");
      EXPECT_EQ(e.line, c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // A cut stage must end the file.
  StageSource two = parseStageSource(good + "cut 50\n" + replaceLine(1, "stage 2"), "s.txt", 1);
  // Parsing accepts the cut stage with another behind it; packing must refuse it, because a record
  // of 50 bytes would shift the next stage away from its 192-byte place.
  EXPECT_THROW(joinStageFile(two), SourceError);
}

namespace {

// A library whose every picture carries its own code in its top row, two bits a pixel, so a
// rendering tells which picture stands in each cell.
PictureLibrary signedLibrary() {
  PictureLibrary lib;
  for (int s = 1; s <= pictureSets; ++s)
    for (int c = firstCode; c <= lastCode; ++c) {
      PictureImage image;
      image.width = image.height = 20;
      image.pixels.assign(400, 0);
      // Low bits come first: 'h' is 104, or 01 10 10 00, and gives the pixels 0, 2, 2, 1.
      for (int i = 0; i < 4; ++i) image.pixels[i] = static_cast<std::uint8_t>((c >> (2 * i)) & 3);
      // Two bits cannot tell all five sets apart, as 1 and 5 both give 1. Set 2, which the test
      // draws, shares its value with no other.
      image.pixels[4] = static_cast<std::uint8_t>(s & 3);  // and its set
      *lib.find(s, c) = joinPicture(image);
    }
  return lib;
}

std::pair<int, int> shownAt(const RgbImage& img, int x, int y) {
  auto colour = [&](int px) {
    // Reads from the top pixel row of the cell, at 20 pixels a cell, so the image must be rendered
    // at scale 1. The colour is then matched back to its palette index.
    const std::uint32_t rgb = img.pixels[static_cast<std::size_t>(y * 20) * img.width + x * 20 + px];
    for (int c = 0; c < 4; ++c)
      if (paletteColour(3, c) == rgb) return c;
    return -1;
  };
  int code = 0;
  for (int i = 0; i < 4; ++i) code |= colour(i) << (2 * i);
  return {code, colour(4)};
}

}  // namespace

TEST(StageRender, ShowsTheLiveBoardAndTheActorsAtTheirStartCells) {
  StageRecord r;
  r.bytes.fill('b');
  auto cell = [&](int x, int y, char c) { r.bytes[x * 10 + y] = static_cast<std::uint8_t>(c); };
  cell(1, 1, 'm');
  cell(2, 1, 'K');
  cell(3, 1, 'c');
  cell(4, 1, '@');
  cell(5, 1, '%');
  cell(6, 2, 'N');  // x + y even: the second frame at the first tick
  auto& b = r.bytes;
  b[160] = 'L';
  b[161] = 7, b[162] = 8;                                     // the man
  b[163] = 9, b[164] = 8, b[165] = 255;                       // the fool facing left
  // 255 is -1 as a signed byte, hence left. A creature with a presence mark is there only if that
  // byte is '@'.
  b[168] = 10, b[169] = 8, b[173] = '@';                      // the spider
  b[174] = 11, b[175] = 8, b[176] = 1, b[179] = '@';          // Merlin facing right
  b[180] = 12, b[181] = 8, b[183] = '?';                      // no Wizard
  b[184] = 13, b[185] = 8, b[186] = 255, b[189] = '@';        // the Monkey facing left
  const PictureLibrary lib = signedLibrary();
  const RgbImage img = renderStage(r, lib, 2, false, 1);
  ASSERT_EQ(img.width, 320);
  // The key and the sword must appear as closed chests, and the absent Wizard's cell as plain
  // background.
  const struct {
    int x, y;
    int code;
  } expected[] = {{1, 1, 'h'}, {2, 1, 'h'}, {3, 1, 'b'}, {4, 1, '@'}, {5, 1, '%'}, {6, 2, 'O'},
                  {7, 8, 'k'}, {9, 8, 'l'}, {10, 8, 'J'}, {11, 8, 'U'}, {12, 8, 'b'}, {13, 8, ' '}};
  for (const auto& e : expected) {
    EXPECT_EQ(shownAt(img, e.x, e.y), std::make_pair(e.code, 2)) << e.x << "," << e.y;
  }
  // A dark stage shows the darkened codes as the dark picture, the man as himself.
  b[160] = 'D';
  // b refers to the bytes of r, so the mark just changed is already in the record drawn here.
  const RgbImage dark = renderStage(r, lib, 2, false, 1);
  EXPECT_EQ(shownAt(dark, 0, 0).first, 'd');
  EXPECT_EQ(shownAt(dark, 7, 8).first, 'k');
  EXPECT_EQ(shownAt(dark, 5, 1).first, '%');
  // With the fourth argument true, the same dark stage is drawn as if lit.
  EXPECT_EQ(shownAt(renderStage(r, lib, 2, true, 1), 0, 0).first, 'b');
}
