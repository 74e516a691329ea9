// The editors as a level designer uses them: the whole program, headless, driven by a key
// script, from the title screen through play into the editors and back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "data/pictures.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "editor_support.h"
#include "game_fixture.h"
#include "graphics/graphics.h"

namespace {

// A key script in the runner's language, a pause after every key.
class Script {
 public:
  Script& keys(const std::string& names, int times = 1, int waitMs = 300) {
    for (int k = 0; k < times; ++k) text_ += "key " + names + "\nwait " + std::to_string(waitMs) + "\n";
    return *this;
  }
  Script& dump(const std::string& file) {
    text_ += "dump " + file + "\n";
    return *this;
  }
  // The title screen's two questions, the first story, and the status screen.
  Script& intoPlay() { return keys("x", 1, 1000).keys("x", 1, 1000).keys("Space", 1, 1000).keys("Space", 1, 1000); }
  void write(const std::filesystem::path& file) const { std::ofstream(file) << text_; }

 private:
  std::string text_;
};

int run(const std::filesystem::path& keys, const std::string& dump) {
  std::string k = keys.string();
  std::vector<std::string> args = {"keldoravinth", "--headless", "--seed", "7", "--keys", k, "--dump", dump};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return runFromCommandLine(static_cast<int>(argv.size()), argv.data());
}

long dumpNumber(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = text.find("\"" + name + "\": ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << name << " in the dump";
    return -9999;
  }
  return std::stol(text.substr(at + name.size() + 4));
}

}  // namespace

TEST(EditorsWholePath, ABuiltStageAndAnEditedPictureAreSavedAndPlayed) {
  EditorMachine em;
  makeTestPictures();
  savePictures();
  defineStage(1, openRoom).man(0, 0);
  saveStages();

  // An empty board, a floor of brick, the exit door at (15, 8), the man at (3, 8).
  Script build;
  build.intoPlay().keys("CtrlF10").keys("x").keys("r").keys("Down", 9);
  for (int x = 0; x < 16; ++x) build.keys("2").keys("Right");
  build.keys("Up").keys("3").keys("Left", 12).keys("8").keys("u").keys("s");
  // The empty cell's picture gets two pixels of colour 3 in its top row.
  build.keys("e").keys("Esc").keys("r").keys("b").keys("3").keys("Right").keys("3");
  build.keys("u").keys("b").keys("Space").keys("Space").keys("s").keys("Esc");
  build.keys("Esc").keys("Space", 1, 1000);
  build.write(em.dir / "build.keys");
  ASSERT_EQ(run(em.dir / "build.keys", "built.json"), 0);

  std::vector<std::uint8_t> boards = fileBytes(em.dir / "boards");
  ASSERT_EQ(boards.size(), 192u);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(boards[10 * x + 9], 'a') << "column " << x;
  EXPECT_EQ(boards[10 * 15 + 8], 'c');
  EXPECT_EQ(boards[161], 3);
  EXPECT_EQ(boards[162], 8);

  std::vector<std::uint8_t> castle = fileBytes(em.dir / "castle.CGA");
  ASSERT_EQ(castle.size(), 50050u);
  const std::uint8_t* b = castle.data() + ('b' - 32) * 110;
  Picture old = testPicture(1, 'b');
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(recordPixel(b, i, 0), i < 2 ? 3 : recordPixel(old.data(), i, 0)) << "pixel " << i;
  // Back in play, an empty cell shows the new picture.
  EXPECT_EQ(screen.at(20 * 8, 20 * 3), 3);
  EXPECT_EQ(screen.at(20 * 8 + 1, 20 * 3), 3);
  EXPECT_TRUE(cellShows(8, 3, 'b'));

  // Started again, the game plays the saved stage: the man walks along the new floor.
  Script play;
  play.intoPlay().keys("Right", 2).dump("played.json");
  play.write(em.dir / "play.keys");
  ASSERT_EQ(run(em.dir / "play.keys", "end.json"), 0);
  EXPECT_EQ(dumpNumber(em.dir / "played.json", "stageCount"), 1);
  EXPECT_EQ(dumpNumber(em.dir / "played.json", "manY"), 8);
  EXPECT_GT(dumpNumber(em.dir / "played.json", "manX"), 3);
  EXPECT_EQ(dumpNumber(em.dir / "played.json", "manDied"), 0);
}
