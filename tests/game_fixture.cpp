#include "game_fixture.h"

#include <cstdlib>
#include <unistd.h>

#include "data/stagefile.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/host.h"

namespace {

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Compares the cell with a picture record, pixel by pixel.
bool cellMatches(int x, int y, const Picture& p) {
  for (int row = 0; row < 20; ++row) {
    const std::uint8_t* bytes = p.data() + 6 + (19 - row) * 5;  // stored bottom row first
    for (int col = 0; col < 20; ++col) {
      int colour = (bytes[col / 4] >> (6 - 2 * (col % 4))) & 3;
      if (screen.at(20 * x + col, 20 * y + row) != colour) return false;
    }
  }
  return true;
}

}  // namespace

Picture testPicture(int set, int code) {
  Picture p{};
  p[0] = 2, p[2] = 20, p[4] = 20;
  std::uint64_t state = mix(static_cast<std::uint64_t>(set) * 1000 + static_cast<std::uint64_t>(code));
  for (int i = 6; i < 106; ++i) {
    state = mix(state + 0x9e3779b97f4a7c15ULL);
    p[i] = static_cast<std::uint8_t>(state);
  }
  p[106] = static_cast<std::uint8_t>(set);
  p[107] = static_cast<std::uint8_t>(code);
  return p;
}

void makeTestPictures() {
  for (int set = 1; set <= pictureSets; ++set)
    for (int code = firstCode; code <= lastCode; ++code) *pictures.find(set, code) = testPicture(set, code);
}

int shownCode(int x, int y, int set) {
  if (x < 0 || x > 15 || y < 0 || y > 9) return -1;
  for (int code = firstCode; code <= lastCode; ++code)
    if (cellMatches(x, y, testPicture(set, code))) return code;
  return -1;
}

std::string describeCell(int x, int y) {
  for (int set = 1; set <= pictureSets; ++set) {
    int code = shownCode(x, y, set);
    if (code >= 0) return "'" + std::string(1, static_cast<char>(code)) + "' of set " + std::to_string(set);
  }
  return "no whole picture";
}

::testing::AssertionResult cellShows(int x, int y, int code) {
  const Picture* p = pictures.find(g.pictureSet, code);
  if (p && x >= 0 && x <= 15 && y >= 0 && y <= 9 && cellMatches(x, y, *p)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cell (" << x << ", " << y << ") shows " << describeCell(x, y)
                                       << ", not the picture of '" << static_cast<char>(code) << "' in set "
                                       << g.pictureSet;
}

const std::array<std::string_view, 10> openRoom = {
    "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa"};

StageMaker::StageMaker(int s, const std::array<std::string_view, 10>& rows) : s_(s) {
  if (s < 1 || s > maxStages) {
    ADD_FAILURE() << "no stage " << s << " in the store";
    s_ = 1;
  }
  Board& b = g.stageBoards[s_];
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(rows[y].size(), 16u) << "row " << y << " of stage " << s;
    for (int x = 0; x < 16; ++x) b.set(x, y, x < static_cast<int>(rows[y].size()) ? rows[y][x] : 'b');
  }
  for (int x = 0; x < 16; ++x) b.set(x, 10, 'a');
  g.stageDark[s_] = 0;
  g.stageTime[s_] = 1000;
  g.stageManX[s_] = g.stageManY[s_] = 0;
  g.stageFoolX[s_] = g.stageFoolY[s_] = -1;
  g.stageFoolDx[s_] = g.stageFoolDy[s_] = 1;
  g.foolActivity[s_] = 0;
  g.stageSpiderX[s_] = g.stageSpiderY[s_] = 0;
  g.stageSpiderDx[s_] = g.stageSpiderDy[s_] = 1;
  g.spiderActivity[s_] = 5;
  g.stageSpiderPresent[s_] = 0;
  g.stageMerlinX[s_] = g.stageMerlinY[s_] = 0;
  g.stageMerlinDx[s_] = g.stageMerlinDy[s_] = 1;
  g.merlinActivity[s_] = 5;
  g.stageMerlinPresent[s_] = 0;
  g.stageWizardX[s_] = g.stageWizardY[s_] = 0;
  g.wizardActivity[s_] = 5;
  g.stageWizardPresent[s_] = 0;
  g.stageMonkeyX[s_] = g.stageMonkeyY[s_] = 0;
  g.stageMonkeyDx[s_] = g.stageMonkeyDy[s_] = 1;
  g.monkeyActivity[s_] = 5;
  g.stageMonkeyPresent[s_] = 0;
  if (g.stageCount < s_) g.stageCount = static_cast<std::int16_t>(s_);
}

StageMaker& StageMaker::man(int x, int y) {
  g.stageManX[s_] = static_cast<std::int16_t>(x);
  g.stageManY[s_] = static_cast<std::int16_t>(y);
  return *this;
}

StageMaker& StageMaker::fool(int x, int y, int dx, int dy, int activity) {
  g.stageFoolX[s_] = static_cast<std::int16_t>(x);
  g.stageFoolY[s_] = static_cast<std::int16_t>(y);
  g.stageFoolDx[s_] = static_cast<std::int16_t>(dx);
  g.stageFoolDy[s_] = static_cast<std::int16_t>(dy);
  g.foolActivity[s_] = static_cast<std::int16_t>(activity);
  return *this;
}

StageMaker& StageMaker::spider(int x, int y, int dx, int dy, int activity) {
  g.stageSpiderX[s_] = static_cast<std::int16_t>(x);
  g.stageSpiderY[s_] = static_cast<std::int16_t>(y);
  g.stageSpiderDx[s_] = static_cast<std::int16_t>(dx);
  g.stageSpiderDy[s_] = static_cast<std::int16_t>(dy);
  g.spiderActivity[s_] = static_cast<std::int16_t>(activity);
  g.stageSpiderPresent[s_] = 1;
  return *this;
}

StageMaker& StageMaker::merlin(int x, int y, int dx, int dy, int activity) {
  g.stageMerlinX[s_] = static_cast<std::int16_t>(x);
  g.stageMerlinY[s_] = static_cast<std::int16_t>(y);
  g.stageMerlinDx[s_] = static_cast<std::int16_t>(dx);
  g.stageMerlinDy[s_] = static_cast<std::int16_t>(dy);
  g.merlinActivity[s_] = static_cast<std::int16_t>(activity);
  g.stageMerlinPresent[s_] = 1;
  return *this;
}

StageMaker& StageMaker::wizard(int x, int y, int activity) {
  g.stageWizardX[s_] = static_cast<std::int16_t>(x);
  g.stageWizardY[s_] = static_cast<std::int16_t>(y);
  g.wizardActivity[s_] = static_cast<std::int16_t>(activity);
  g.stageWizardPresent[s_] = 1;
  return *this;
}

StageMaker& StageMaker::monkey(int x, int y, int dx, int dy, int activity) {
  g.stageMonkeyX[s_] = static_cast<std::int16_t>(x);
  g.stageMonkeyY[s_] = static_cast<std::int16_t>(y);
  g.stageMonkeyDx[s_] = static_cast<std::int16_t>(dx);
  g.stageMonkeyDy[s_] = static_cast<std::int16_t>(dy);
  g.monkeyActivity[s_] = static_cast<std::int16_t>(activity);
  g.stageMonkeyPresent[s_] = 1;
  return *this;
}

StageMaker& StageMaker::time(int ticks) {
  g.stageTime[s_] = static_cast<std::int16_t>(ticks);
  return *this;
}

StageMaker& StageMaker::dark(bool isDark) {
  g.stageDark[s_] = isDark ? 1 : 0;
  return *this;
}

void enterStage(int s) {
  g.stage = static_cast<std::int16_t>(s - 1);
  nextStage();
  clearKeyBuffer();
  pushKey(' ', 57);
  beginStage();
  clearKeyBuffer();
}

void showStage(int s) {
  g.stage = static_cast<std::int16_t>(s);
  g.pictureSet = static_cast<std::int16_t>(pictureSetOfStage(s));
  unpackStage(s);
  drawBoard();
}

void pressArrow(std::uint8_t scanCode) { EXPECT_TRUE(pushKey(0, scanCode)) << "key buffer full"; }
void pressChar(char c) { EXPECT_TRUE(pushKey(static_cast<std::uint8_t>(c), 0)) << "key buffer full"; }

GameFiles::GameFiles() {
  previous_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "keldoravinth-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no temporary directory";
    return;
  }
  dir_ = pattern;
  std::filesystem::current_path(dir_);
  saveStages();
  savePictures();
}

GameFiles::~GameFiles() {
  std::filesystem::current_path(previous_);
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}
