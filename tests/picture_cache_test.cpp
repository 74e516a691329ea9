// Pictures are drawn from a cache of unpacked rows. What the cache draws must be what putImage
// draws from the record as it is now, pixel for pixel and microsecond for microsecond: for
// every kind of record, at every edge of the screen, and after every way the library changes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "editor_support.h"
#include "editors/editors.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/machine.h"
#include "test_support.h"

namespace {

// Pictures hold two bits a pixel, values 0 to 3, so even a pixel drawn in colour 0 differs from
// this.
constexpr std::uint8_t untouched = 7;  // no colour: a pixel nobody drew

struct Drawn {
  std::array<std::uint8_t, screenWidth * screenHeight> pixels;
  std::int64_t micros;
  std::uint32_t versionStep;
};

// Draws one picture on a screen filled with the marker and returns what changed. The version and
// the clock are read after the fill, so the differences belong to the draw alone. The uncached way
// fetches the record anew from the library, which makes it the reference; set and code must exist
// there, since the result of find is dereferenced.
Drawn drawWith(bool cached, int set, int code, int x, int y) {
  screen.pixels.fill(untouched);
  const std::uint32_t version = screen.version;
  const std::int64_t before = virtualMicros();
  if (cached) {
    drawPicture(set, code, x, y);
  } else {
    const Picture& p = *pictures.find(set, code);
    putImage(p.data(), p.size(), x, y);
  }
  return Drawn{screen.pixels, virtualMicros() - before, screen.version - version};
}

// Draws through the cache and through putImage and compares the two.
::testing::AssertionResult drawsAsPutImage(int set, int code, int x, int y) {
  // The cached draw comes first, so it meets the cache just as the caller's change left it.
  const Drawn a = drawWith(true, set, code, x, y);
  const Drawn b = drawWith(false, set, code, x, y);
  std::string at = " (code " + std::to_string(code) + " at " + std::to_string(x) + ", " + std::to_string(y) + ")";
  if (a.micros != b.micros)
    return ::testing::AssertionFailure() << "charged " << a.micros << " us, putImage " << b.micros << at;
  if (a.versionStep != b.versionStep) return ::testing::AssertionFailure() << "screen version differs" << at;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i])
      return ::testing::AssertionFailure() << "pixel (" << i % screenWidth << ", " << i / screenWidth << ") is "
                                           << int(a.pixels[i]) << ", putImage gives " << int(b.pixels[i]) << at;
  return ::testing::AssertionSuccess();
}

// Writes the six header bytes, low byte first: bits per pixel, width, height. A width of 300
// becomes 44, 1. The pixel bytes after them keep their old content.
void setHeader(Picture& p, int w, int h) {
  p[0] = 2, p[1] = 0;
  p[2] = static_cast<std::uint8_t>(w), p[3] = static_cast<std::uint8_t>(w >> 8);
  p[4] = static_cast<std::uint8_t>(h), p[5] = static_cast<std::uint8_t>(h >> 8);
}

}  // namespace

TEST(PictureCache, EveryKindOfRecordAtEveryEdgeDrawsAsPutImage) {
  TestMachine tm;
  makeTestPictures();
  struct Record {
    int code, w, h;
    bool bitsPerPixel2;
    const char* what;
  };
  // A row takes its width times two bits, rounded up to whole bytes. So 'a' needs 20 rows of 5
  // bytes, 100 in all, and 'b' has rows of 14 bits in 2 bytes. 'c' (104 rows of 1) and 'd' (8 rows
  // of 13) both come to 104 bytes, while 'e' would need 150.
  const Record records[] = {
      {'a', 20, 20, true, "a board cell"},
      {'b', 7, 13, true, "a narrow picture whose rows end inside a byte"},
      {'c', 1, 104, true, "one column, every byte of the record"},
      {'d', 52, 8, true, "wider than a cell"},
      {'e', 20, 30, true, "rows the record holds only in part (drawn packed)"},
      {'f', 300, 300, true, "a header far past the record"},
      {'g', 20, 20, false, "not two bits a pixel: nothing drawn"},
      {'h', 0, 20, true, "no width: nothing drawn"},
  };
  // The y given is the picture's bottom row: (0, 19) puts a 20 by 20 cell in the top left corner,
  // (100, 5) cuts off its top and (100, -1) lies wholly above the screen. At x = -30 that cell is
  // out of sight, but the 52 wide picture still reaches in.
  const int places[][2] = {{0, 19},   {140, 119}, {300, 199}, {-5, 50},  {310, 50}, {100, 5},
                           {100, 0},  {100, 199}, {100, 210}, {-30, 60}, {330, 60}, {100, -1}};
  for (const Record& r : records) {
    Picture& p = *pictures.find(1, r.code);
    setHeader(p, r.w, r.h);
    if (!r.bitsPerPixel2) p[0] = 1;
    // The record was written in place, so the cache has to be told that its unpacked rows may be
    // stale.
    pictureChanged(1, r.code);
    for (const auto& at : places) EXPECT_TRUE(drawsAsPutImage(1, r.code, at[0], at[1])) << r.what;
  }
  // Codes and sets outside the library draw nothing and cost nothing, as before.
  const std::int64_t before = virtualMicros();
  screen.pixels.fill(untouched);
  drawPicture(1, 31, 0, 19);
  drawPicture(1, 123, 0, 19);
  drawPicture(0, 'a', 0, 19);
  drawPicture(6, 'a', 0, 19);
  EXPECT_EQ(virtualMicros(), before);
  for (std::uint8_t px : screen.pixels) ASSERT_EQ(px, untouched);
}

TEST(PictureCache, EveryChangeToTheLibraryIsDrawnAtOnce) {
  // The last case writes castle.CGA into the current directory, which this object makes a scratch
  // one.
  TempGameDir dir;
  TestMachine tm;
  makeTestPictures();
  // copyPicture, swapPictures and drawCell take no set number; they work on this one.
  g.pictureSet = 2;
  // Each case draws its codes (filling the cache), changes the library, and draws them again.
  struct Case {
    const char* what;
    std::vector<int> codes;
    void (*change)();
  };
  // The cases run one after another on the same library, so each uses codes of its own. Where two
  // codes are listed, one may stay unchanged and must still draw correctly.
  const Case cases[] = {
      {"copyPicture", {'k', '0'}, [] { copyPicture('0', 'k'); }},
      {"swapPictures", {'+', '!'}, [] { swapPictures('+', '!'); }},
      {"a record written and named", {'q'},
       [] {
         (*pictures.find(2, 'q'))[40] ^= 0xFF;
         pictureChanged(2, 'q');
       }},
      {"a set replaced whole", {'r', 's'},
       [] {
         // Sets are numbered from 1 but stored from index 0, so sets[1] is set 2, the one named to
         // pictureSetReplaced below.
         PictureSet set = pictures.sets[1];
         set['r' - firstCode][50] ^= 0x55;
         pictures.sets[1] = set;
         pictureSetReplaced(2);
       }},
      {"the library replaced whole", {'t', 'u'},
       [] {
         PictureLibrary library = pictures;
         library.sets[1]['u' - firstCode][60] ^= 0xAA;
         pictures = library;
         picturesReplaced();
       }},
      {"the library loaded from the picture file", {'v', 'w'},
       [] {
         // The file holds the bare records, set after set and in code order within a set, so a
         // record's place follows from its set and code.
         std::vector<std::uint8_t> file(pictureRecords * pictureBytes);
         for (int s = 1; s <= pictureSets; ++s)
           for (int c = firstCode; c <= lastCode; ++c) {
             Picture p = testPicture(s, c == 'v' ? 'w' : c);  // 'v' now looks like 'w'
             std::memcpy(&file[static_cast<std::size_t>((s - 1) * codesPerSet + c - firstCode) * pictureBytes],
                         p.data(), pictureBytes);
           }
         std::FILE* f = std::fopen("castle.CGA", "wb");
         ASSERT_NE(f, nullptr);
         std::fwrite(file.data(), 1, file.size(), f);
         std::fclose(f);
         loadPictures();
       }},
  };
  for (const Case& c : cases) {
    std::vector<Picture> before;
    for (int code : c.codes) {
      drawCell(code, 3, 3);
      before.push_back(*pictures.find(2, code));
    }
    c.change();
    bool changed = false;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      changed = changed || before[i] != *pictures.find(2, c.codes[i]);
      EXPECT_TRUE(drawsAsPutImage(2, c.codes[i], 60, 79)) << c.what;
      // The comparison drew last through putImage, so the cell is drawn again to check what
      // drawCell itself shows.
      drawCell(c.codes[i], 3, 3);
      EXPECT_TRUE(cellShows(3, 3, c.codes[i])) << c.what;
    }
    // Without this, a change that did nothing would pass, since the old cached rows would still be
    // right.
    EXPECT_TRUE(changed) << c.what << ": the case changed no picture it draws";
  }
}

TEST(PictureCache, ThePictureEditorsUpdateIsDrawnAtOnce) {
  EditorMachine em;
  makeTestPictures();
  g.stage = 7;
  g.stageCount = 7;
  g.pictureSet = 2;
  // 'B' is drawn (and cached) when selected; then 'c' is selected and captured into 'B'.
  TypedKeys keys;
  // After the first pause, rB selects 'B', rc selects 'c' and uB captures it into 'B'.
  keys.type("\x1b").pause(50).type("rBrcuB  \x1b").start();
  EXPECT_NO_THROW(pictureEditor());
  // Stops here if the keys did not alter the record, as the checks below would then say nothing
  // about a stale cache.
  ASSERT_TRUE(*pictures.find(2, 'B') != testPicture(2, 'B')) << "the update changed the record";
  EXPECT_TRUE(drawsAsPutImage(2, 'B', 0, 19));
  drawCell('B', 2, 2);
  EXPECT_TRUE(cellShows(2, 2, 'B'));
  EXPECT_EQ(shownCode(2, 2, 2), 'c') << "the cell shows the captured picture";
}
