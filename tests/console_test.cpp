/*
 * Drives the text console through its own calls and reads the results back from the screen's
 * pixels, the cursor, the key buffer and the virtual clock. The console tests each begin with a
 * reset console; the font test needs only the glyph table. Columns and rows count from 1 and a
 * cell is 8 x 8 pixels, so column 3 of row 2 covers x 16 to 23 and y 8 to 15.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/costs.h"
#include "machine/font.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "test_support.h"

namespace {

// The member tm is built before the constructor's body runs, so the reset acts on a machine that
// is already there. A new fixture for each test keeps windows and colours from carrying over.
struct ConsoleTest : ::testing::Test {
  TestMachine tm;
  ConsoleTest() { consoleReset(); }
};

// A colour other than 0 makes cells that were drawn, even blank ones, differ from those left
// alone.
void fillScreen(int colour) {
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x) plotPixel(x, y, colour);
}

// Every pixel of the cell: glyph pixels in `ink`, the rest 0.
void expectCell(int col, int row, char c, int ink) {
  // A glyph is eight bytes, one for each row from the top, with the highest bit as the leftmost
  // pixel.
  const std::uint8_t* glyph = fontGlyph(static_cast<std::uint8_t>(c));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(screen.at((col - 1) * 8 + x, (row - 1) * 8 + y), (glyph[y] & (0x80 >> x)) ? ink : 0)
          << "'" << c << "' pixel " << x << "," << y;
}

// Queues plain characters with scan code 0. A refused key ends this helper but not the calling
// test.
void pushText(const std::string& keys) {
  for (char k : keys) ASSERT_TRUE(pushKey(static_cast<std::uint8_t>(k), 0));
}

}  // namespace

TEST(Font, PrintableCharactersHaveDistinctGlyphsAndOthersShowTheBox) {
  std::vector<std::string> seen;
  for (int c = 33; c <= 126; ++c) {
    // The length is given because a glyph's empty rows are zero bytes, which would end a C string.
    std::string rows(reinterpret_cast<const char*>(fontGlyph(static_cast<std::uint8_t>(c))), 8);
    EXPECT_NE(rows, std::string(8, '\0')) << "'" << char(c) << "' is blank";
    for (const auto& other : seen) EXPECT_NE(rows, other) << "'" << char(c) << "' repeats a glyph";
    seen.push_back(rows);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fontGlyph(' ')), 8), std::string(8, '\0'));
  for (int c : {0, 7, 26, 127, 128, 255})
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fontGlyph(static_cast<std::uint8_t>(c))), 8),
              std::string(reinterpret_cast<const char*>(fontGlyph(1)), 8))
        << c;
  // The box must not look like a printable character either, or the two could not be told apart.
  EXPECT_EQ(std::count(seen.begin(), seen.end(),
                       std::string(reinterpret_cast<const char*>(fontGlyph(1)), 8)),
            0);
}

TEST_F(ConsoleTest, ACellIsRedrawnWholeAndBlanksErase) {
  fillScreen(2);
  auto t0 = virtualMicros();
  auto v0 = screen.version;
  cursorTo(3, 2);
  setTextColor(1);
  writeText("A ");
  // A blank costs as much time as a letter, since its cell is redrawn too.
  EXPECT_EQ(virtualMicros() - t0, 2 * cost::textChar);
  EXPECT_GE(screen.version, v0 + 2);
  expectCell(3, 2, 'A', 1);
  expectCell(4, 2, ' ', 1);
  // The two cells cover x 16 to 31 and y 8 to 15; these four points lie just outside each side.
  EXPECT_EQ(screen.at(15, 8), 2);  // column 2 untouched
  EXPECT_EQ(screen.at(32, 8), 2);  // column 5 untouched
  EXPECT_EQ(screen.at(16, 7), 2);  // row 1 untouched
  EXPECT_EQ(screen.at(16, 16), 2);  // row 3 untouched
  setTextColor(3);
  cursorTo(3, 2);
  writeChar('\x1a');  // not printable: the box
  expectCell(3, 2, '\x01', 3);
}

TEST_F(ConsoleTest, TheCursorWrapsAtTheRightEdgeSoAFullLineIsDoubleSpaced) {
  // The 40th character moves the cursor to row 2 at once, so the line end after it goes on to row
  // 3 and leaves row 2 empty.
  writeText(std::string(40, 'x'));
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 2);
  writeLine();
  EXPECT_EQ(cursorRow(), 3);
  writeText("ab");
  writeLine();
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 4);
  EXPECT_EQ(screenText(1, 3, 3), "ab ");
}

TEST_F(ConsoleTest, ALineEndOnTheBottomRowScrollsTheWindowUp) {
  cursorTo(1, 2);
  writeText("second");
  cursorTo(1, 25);
  writeText("bottom");
  // A lone pixel in the corner shows that the scroll moves the picture itself and not just known
  // characters: 199 - 8 = 191.
  plotPixel(319, 199, 3);
  auto t0 = virtualMicros();
  writeLine();
  EXPECT_EQ(virtualMicros() - t0, cost::textScroll);
  EXPECT_EQ(cursorRow(), 25);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(screenText(1, 1, 6), "second");
  EXPECT_EQ(screenText(1, 24, 6), "bottom");
  EXPECT_EQ(screenText(1, 25, 6), "      ");
  EXPECT_EQ(screen.at(319, 191), 3);  // pixels move up eight rows
  EXPECT_EQ(screen.at(319, 199), 0);
  // Wrapping off the bottom-right cell scrolls at once.
  cursorTo(40, 25);
  // This second scroll takes "bottom" from row 24 to row 23.
  writeChar('z');
  EXPECT_EQ(screenText(40, 24, 1), "z");
  EXPECT_EQ(screenText(1, 23, 6), "bottom");
  EXPECT_EQ(cursorRow(), 25);
}

TEST_F(ConsoleTest, TheTextWindowConfinesCursorWrapAndScroll) {
  fillScreen(2);
  setTextWindow(5, 3, 10, 6);  // six columns, four rows
  EXPECT_EQ(cursorColumn(), 5);
  EXPECT_EQ(cursorRow(), 3);
  // cursorTo counts from the window's corner, but the cursor is reported in screen cells: 2,2
  // becomes column 5 + 1 and row 3 + 1.
  cursorTo(2, 2);
  EXPECT_EQ(cursorColumn(), 6);
  EXPECT_EQ(cursorRow(), 4);
  // One step past each side of the 6 x 4 window; the cursor must stay where it was, not be moved
  // to the nearest edge.
  for (auto [col, row] : std::vector<std::pair<int, int>>{{7, 1}, {1, 5}, {0, 1}, {1, 0}}) {
    cursorTo(col, row);
    EXPECT_EQ(cursorColumn(), 6) << col << "," << row;
    EXPECT_EQ(cursorRow(), 4) << col << "," << row;
  }
  cursorTo(1, 1);
  writeText("abcdefgh");  // wraps after six
  EXPECT_EQ(screenText(5, 3, 6), "abcdef");
  EXPECT_EQ(screenText(5, 4, 2), "gh");
  // Window row 4 is screen row 6, the window's last, so the line end below must scroll: "gh" goes
  // from row 4 to 3 and "last" from 6 to 5.
  cursorTo(1, 4);
  writeText("last");
  writeLine();  // scrolls only the window
  // The filled cells match no glyph and read as '?', so finding anything else means the row was
  // changed.
  EXPECT_EQ(screenText(5, 2, 6).find_first_not_of('?'), std::string::npos) << "row above moved";
  EXPECT_EQ(screenText(5, 3, 2), "gh");
  EXPECT_EQ(screenText(5, 5, 4), "last");
  EXPECT_EQ(screenText(5, 6, 6), "      ");
  EXPECT_EQ(screen.at(31, 40), 2);  // left of the window
  EXPECT_EQ(screen.at(80, 40), 2);  // right of the window
  EXPECT_EQ(screen.at(50, 48), 2);  // below it
}

TEST_F(ConsoleTest, AnInvalidWindowIsIgnored) {
  setTextWindow(2, 2, 39, 24);
  cursorTo(3, 3);
  // In turn: left, top, right and bottom off the screen, then left beyond right and top beyond
  // bottom. A valid window would send the cursor to its corner, so an unmoved cursor shows the
  // refusal.
  for (auto w : std::vector<std::array<int, 4>>{
           {0, 1, 40, 25}, {1, 0, 40, 25}, {1, 1, 41, 25}, {1, 1, 40, 26}, {6, 1, 5, 25}, {1, 9, 40, 8}}) {
    setTextWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(cursorColumn(), 4);
    EXPECT_EQ(cursorRow(), 4);
  }
  cursorTo(38, 23);  // the window 2..39 x 2..24 is still in force
  EXPECT_EQ(cursorColumn(), 39);
  // Column 39 is outside a window 38 wide, so the row stays 24; with the full screen in force it
  // would become 1.
  cursorTo(39, 1);
  EXPECT_EQ(cursorColumn(), 39);
  EXPECT_EQ(cursorRow(), 24);
  consoleReset();
  EXPECT_EQ(cursorColumn(), 1);
  // Accepted only if the reset brought back the full 40 x 25 window.
  cursorTo(40, 25);
  EXPECT_EQ(cursorColumn(), 40);
}

TEST_F(ConsoleTest, WriteIntRightAlignsWithLeadingBlanks) {
  struct Case {
    long value;
    int width;
    std::string shown;
  };
  // The width is a minimum: 42 in 5 gets three blanks, while 12345 in 2 is written whole. The
  // minus sign counts towards the width.
  for (const Case& c : std::vector<Case>{
           {42, 5, "   42"}, {-7, 3, " -7"}, {12345, 2, "12345"}, {0, 0, "0"}, {-32768, 0, "-32768"}}) {
    cursorTo(1, 1);
    // Wipes the previous case, so the text read back comes from this writeInt.
    writeText("        ");
    cursorTo(1, 1);
    writeInt(c.value, c.width);
    EXPECT_EQ(cursorColumn(), 1 + static_cast<int>(c.shown.size()));
    EXPECT_EQ(screenText(1, 1, static_cast<int>(c.shown.size())), c.shown);
  }
}

TEST_F(ConsoleTest, ReadIntegerTakesOneWholeNumberAndDropsTheRestOfItsLine) {
  struct Case {
    std::string keys;
    std::optional<std::int16_t> result;
  };
  // Only the first word counts, and it must be a whole number from -32768 to 32767; "abc 5" fails
  // without going on to the 5.
  const std::vector<Case> cases = {
      {"42\r", 42},
      {"  \r\r  -17 junk\r", -17},  // blanks and empty lines first
      {"+5\r", 5},
      {"-32768\r", -32768},
      {"32767\r", 32767},
      {"32768\r", std::nullopt},
      {"-32769\r", std::nullopt},
      {"100000\r", std::nullopt},
      {"99999999999999\r", std::nullopt},
      {"12x\r", std::nullopt},
      {"abc 5\r", std::nullopt},
      {"-\r", std::nullopt},
      {"+-5\r", std::nullopt},
      {"4\b7\r", 7},
      {"\b\b3\r", 3},  // Backspace at the start of the line does nothing
      {"12\b\b\b-9\r", -9},
  };
  for (const Case& c : cases) {
    // Keys left over from a failed case would otherwise be read as part of this one.
    clearKeyBuffer();
    pushText(c.keys);
    EXPECT_EQ(readInteger(), c.result) << c.keys;
    // A refused line is used up as well, through its Enter, so the next read starts on a new line.
    EXPECT_EQ(keysBuffered(), 0) << c.keys;
  }
}

TEST_F(ConsoleTest, ReadIntegerEchoesAndErasesAndIgnoresExtendedKeys) {
  cursorTo(1, 1);
  writeText("Time[3]:");
  // The line builds up as 1, 19, 1, 12, 125; the arrow keys add nothing. The " 6" after the number
  // is echoed but not read as part of it.
  pushText("1");
  pushKey(0, scan::up);
  pushText("9\b2");
  pushKey(0, scan::left);
  pushText("5 6\r77\r");
  EXPECT_EQ(readInteger(), 125);
  EXPECT_EQ(screenText(1, 1, 14), "Time[3]:125 6 ");
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 2);
  // What remains is 7, 7 and Enter.
  EXPECT_EQ(keysBuffered(), 3);  // the next line is not taken
  EXPECT_EQ(readInteger(), 77);
}

TEST_F(ConsoleTest, BackspaceFollowsATypedLineBackAcrossTheWrap) {
  // The 1, 2 and 3 fill columns 38 to 40 and the 4 lands in column 1 of row 2. The first Backspace
  // erases the 4, and the second must step back up to row 1 for the 3.
  cursorTo(38, 1);
  pushText("1234\b\b\r");
  EXPECT_EQ(readInteger(), 12);
  EXPECT_EQ(screenText(38, 1, 3), "12 ");  // the 3 at the right edge is gone too
  EXPECT_EQ(screenText(1, 2, 2), "  ");
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 2);
}

TEST_F(ConsoleTest, RestoreTextModeShowsTheTextScreen) {
  // Without this check, a screen that began in text mode would pass even if the call did nothing.
  EXPECT_FALSE(screen.textMode);
  restoreTextMode();
  EXPECT_TRUE(screen.textMode);
}
