// The notice a host lays over the picture: where its box stands, its letters, and how it is
// drawn over a host's pixels at any size of the picture, touching nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/notice_overlay.h"
#include "graphics/graphics.h"
#include "machine/font.h"

// The second argument of show is the moment the notice ends: at 999 it has not expired, at 1000 it
// has.
TEST(NoticeOverlay, ItsBoxStandsCentredAtThePicturesFootForItsTimeOrUntilCleared) {
  NoticeOverlay n;
  EXPECT_FALSE(n.shown());
  EXPECT_EQ(n.box(), ScreenRect{});
  n.show("state saved", 1000);
  const ScreenRect b = n.box();
  EXPECT_EQ(b.x + b.w / 2, screenWidth / 2);
  EXPECT_GT(b.y, screenHeight / 2);
  EXPECT_LT(b.y + b.h, screenHeight);
  // "state saved" has 11 letters of 8 pixels, so the box needs at least 88 pixels before any
  // frame.
  EXPECT_GE(b.w, 11 * 8) << "room for every letter";
  EXPECT_FALSE(n.expired(999));
  EXPECT_TRUE(n.expired(1000));

  n.hold("<< rewinding");
  // Tried with nearly the largest time there is, since a held notice is given no end.
  EXPECT_FALSE(n.expired(INT64_MAX - 1)) << "a held notice stays";
  n.clear();
  EXPECT_FALSE(n.shown());
  // With nothing shown there is nothing to expire, even long after the first notice's end of 1000.
  EXPECT_FALSE(n.expired(2000));

  // At 8 pixels a letter, 100 letters would take 800 pixels, so show has to cut the text to
  // maxLetters.
  n.show(std::string(100, 'x'), 0);
  EXPECT_EQ(n.text().size(), std::size_t(NoticeOverlay::maxLetters));
  EXPECT_GE(n.box().x, 0);
  EXPECT_LE(n.box().x + n.box().w, screenWidth) << "the longest notice fits the picture";
}

TEST(NoticeOverlay, ItsLettersAreTheConsolesInAFrame) {
  NoticeOverlay n;
  n.show("Ag", 0);
  const ScreenRect b = n.box();
  for (int x = b.x; x < b.x + b.w; ++x) {
    EXPECT_TRUE(n.inkAt(x, b.y)) << x;
    EXPECT_TRUE(n.inkAt(x, b.y + b.h - 1)) << x;
  }
  // The letters, each eight pixels wide, start where the frame and the paper inside it end.
  const int left = b.x + (b.w - 16) / 2, top = b.y + (b.h - 8) / 2;
  // Counts the ink the font asks for: were both glyphs blank, the comparisons below would match
  // empty paper and prove nothing.
  int ink = 0;
  for (int i = 0; i < 2; ++i)
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col) {
        // Bit 7 of a glyph's row is its leftmost pixel, so column 0 shifts by 7 and column 7 by 0.
        const bool want = (fontGlyph(static_cast<std::uint8_t>("Ag"[i]))[row] >> (7 - col)) & 1;
        EXPECT_EQ(n.inkAt(left + 8 * i + col, top + row), want) << "letter " << i << " row " << row << " col " << col;
        ink += want;
      }
  EXPECT_GT(ink, 0);
  EXPECT_FALSE(n.inkAt(left - 1, top)) << "paper between the frame and the letters";
}

TEST(NoticeOverlay, DrawsOverThePictureAtItsPlaceAndNowhereElse) {
  struct Case {
    const char* what;
    int outW, outH;
    ScreenRect place;
  };
  // The last two places scale the picture by two, so a buffer 375 high ends in picture row 187 and
  // one 300 high after row 149.
  const Case cases[] = {
      {"the picture's own size", 320, 200, {0, 0, 320, 200}},
      {"four times, 4:3", 1280, 960, {0, 0, 1280, 960}},
      {"fullscreen with bars", 1400, 1100, {33, 25, 1333, 1050}},
      {"a buffer that cuts the box in two", 640, 375, {0, 0, 640, 400}},
      {"a buffer without the picture's foot", 640, 300, {0, 0, 640, 400}},
  };
  // Three different values, so that each pixel tells whether it was left alone, papered or inked.
  constexpr std::uint32_t untouched = 0x12345678, paper = 1, ink = 2;
  NoticeOverlay n;
  n.show("state loaded", 0);
  const ScreenRect b = n.box();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> pixels(std::size_t(c.outW) * c.outH, untouched);
    // The row length goes in as bytes, four to a pixel, while the checks below index the same
    // buffer by pixels.
    const ScreenRect r = n.draw(pixels.data(), c.outW * 4, c.outW, c.outH, c.place, paper, ink);
    int inRect = 0, outside = 0, wrong = 0;
    for (int y = 0; y < c.outH; ++y)
      for (int x = 0; x < c.outW; ++x) {
        const std::uint32_t p = pixels[std::size_t(y) * c.outW + x];
        // The right and bottom edges lie outside. For an empty rectangle no pixel is inside, so
        // any drawing at all counts as outside.
        const bool in = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        if (!in) {
          outside += p != untouched;
          continue;
        }
        ++inRect;
        // Each pixel is what the picture's pixel under it is in the notice.
        const int px = (x - c.place.x) * screenWidth / c.place.w, py = (y - c.place.y) * screenHeight / c.place.h;
        // The division rounds down: in the fullscreen case x = 37 gives 4 * 320 / 1333 = 0 and x =
        // 38 gives 5 * 320 / 1333 = 1.
        wrong += p != (n.inkAt(px, py) ? ink : paper);
      }
    EXPECT_EQ(outside, 0) << "drawn outside the rectangle it gives";
    EXPECT_EQ(wrong, 0);
    // The box's scaled top is at or below the buffer's last row, so the size checks further down
    // would have nothing to measure.
    if (c.place.y + b.y * c.place.h / screenHeight >= c.outH) {
      EXPECT_EQ(r, ScreenRect{}) << "the box is not in the buffer";
      continue;
    }
    // The rectangle is the box, scaled and placed as the picture is, cut to the buffer.
    const double sx = double(c.place.w) / screenWidth, sy = double(c.place.h) / screenHeight;
    // One pixel of slack, as scaled edges seldom fall on whole pixels.
    EXPECT_NEAR(r.x, c.place.x + b.x * sx, 1.0);
    EXPECT_NEAR(r.w, b.w * sx, 1.0);
    EXPECT_NEAR(r.y, c.place.y + b.y * sy, 1.0);
    EXPECT_NEAR(r.y + r.h, std::min<double>(c.outH, c.place.y + (b.y + b.h) * sy), 1.0);
    // Without a pixel inside, the count of wrong ones would be zero for no reason.
    EXPECT_GT(inRect, 0);
  }

  n.clear();
  std::vector<std::uint32_t> pixels(320 * 200, untouched);
  EXPECT_EQ(n.draw(pixels.data(), 320 * 4, 320, 200, {0, 0, 320, 200}, paper, ink), ScreenRect{});
  EXPECT_EQ(pixels, std::vector<std::uint32_t>(320 * 200, untouched)) << "no notice, nothing drawn";
}
