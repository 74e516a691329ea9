// Where the player is, as the game reports it for the window's title: each screen of a whole
// game, from the title through play, the pause, both editors and their prompts, back to the
// story menu; and the title's words for each place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/keyscript.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sdl/window_title.h"
#include "test_support.h"

namespace {

// The place the game is at whenever it takes a key.
class PlaceAtEachKey : public KeyRecorder {
 public:
  std::vector<Place> places;
  void keyDelivered(std::int64_t, const InputEvent&) override { places.push_back(currentPlace()); }
};

std::vector<InputEvent> typed(const std::string& script) {
  KeyScript s;
  std::string error;
  EXPECT_TRUE(parseKeyScript(script, "places.keys", s, error)) << error;
  return s.events;
}

}  // namespace

TEST(Place, EveryScreenOfAGameSaysWhereThePlayerIs) {
  TempGameDir dir;
  for (const char* f : {"boards", "castle.CGA"})
    std::filesystem::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, dir.path() + "/" + f);
  TestMachine tm;
  resetPlace();
  PlaceAtEachKey recorder;
  setKeyRecorder(&recorder);
  // Each key comes when the game looks for one, so it is taken where the player is.
  machineSetScriptOnDemand(typed(
      "key Enter Enter\n"        // the title's two questions
      "key Space\n"              // the story menu
      "key Space\n"              // the status screen
      "break\n"                  // in play
      "key Esc\n"                // the pause
      "key CtrlF10\n"            // play again: into the stage editor
      "key x\n"                  // its timer notice
      "key F1 x\n"               // the help, and the key that ends it
      "key t 5 0 Enter\n"        // the time prompt
      "key e\n"                  // into the picture editor
      "key Esc\n"                // its library menu at the start
      "key u a\n"                // store into code 'a'
      "key Space Space\n"        // the two corners
      "key F1 Esc\n"             // the library menu again
      "key Esc\n"                // out of the picture editor
      "key Esc\n"                // out of the stage editor
      "key Space\n"              // the status screen again
      "key Esc\n"                // play: the game ends
      "key Up Space\n"));        // the story menu's way out
  int status = -1;
  try {
    status = mainProgram();
  } catch (const MachineHalt& h) {
    status = 100 + h.exitCode;
  }
  setKeyRecorder(nullptr);
  EXPECT_EQ(status, 0) << "the game ended by its story menu";
  EXPECT_EQ(currentPlace(), Place::starting);

  using P = Place;
  const std::vector<Place> want = {
      P::title, P::title, P::storyMenu, P::statusScreen, P::play, P::paused, P::play,
      P::editorNote, P::stageEditor, P::editorNote, P::stageEditor,
      P::stageEditorNumber, P::stageEditorNumber, P::stageEditorNumber, P::stageEditor,
      P::libraryMenu, P::pictureEditor, P::pictureEditorCode, P::pictureEditorCorner,
      P::pictureEditorCorner, P::pictureEditor, P::libraryMenu, P::pictureEditor, P::stageEditor,
      P::statusScreen, P::play, P::storyMenu, P::storyMenu};
  ASSERT_EQ(recorder.places.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(int(recorder.places[i]), int(want[i])) << "key " << i + 1 << ": " << placeHint(recorder.places[i]);
}

TEST(Place, AScopeGivesThePlaceBackWhenItEnds) {
  resetPlace();
  {
    PlaceScope play(Place::play);
    {
      PlaceScope editor(Place::stageEditor);
      PlaceScope pause(Place::paused);
      EXPECT_EQ(currentPlace(), Place::paused);
    }
    EXPECT_EQ(currentPlace(), Place::play);
    try {
      PlaceScope note(Place::editorNote);
      throw MachineHalt{0};  // the window closed in the middle of it
    } catch (const MachineHalt&) {
    }
    EXPECT_EQ(currentPlace(), Place::play);
  }
  EXPECT_EQ(currentPlace(), Place::starting);
}

TEST(WindowTitle, NamesThePlaceAndItsKeys) {
  struct Case {
    Place place;
    bool background;
    int practice;
    const char* want;
  };
  const Case cases[] = {
      {Place::starting, false, 0, "KELDORAVINTH"},
      {Place::title, false, 0, "KELDORAVINTH - title: arrows choose, Enter answers"},
      {Place::storyMenu, false, 0, "KELDORAVINTH - story menu: Up/Down choose, Space starts"},
      {Place::statusScreen, false, 0, "KELDORAVINTH - status: Space starts the stage"},
      {Place::play, true, 0, "KELDORAVINTH - paused while the window is in the background"},
      {Place::statusScreen, false, 18, "KELDORAVINTH (practice from stage 18) - status: Space starts the stage"},
  };
  for (const Case& c : cases) EXPECT_EQ(windowTitle(c.place, c.background, c.practice), c.want);
  // Play's hints name the window's own keys, the quick save's, the rewind's and the speed's only when they
  // are the window's.
  for (bool stateKeys : {false, true}) {
    const std::string play = windowTitle(Place::play, false, 0, stateKeys);
    for (const char* key : {"F11 saves", "F12 loads", "hold F9 rewinds", "F7/F8 speed"})
      EXPECT_EQ(play.find(key) != std::string::npos, stateKeys) << play;
    EXPECT_NE(play.find("Alt+Enter fullscreen"), std::string::npos) << play;
    EXPECT_EQ(windowTitle(Place::statusScreen, false, 0, stateKeys), "KELDORAVINTH - status: Space starts the stage");
  }
  EXPECT_EQ(noticeTitle("state saved"), "KELDORAVINTH - state saved");
  EXPECT_EQ(noticeTitle("state saved", 18), "KELDORAVINTH (practice from stage 18) - state saved");
  // An arrow at an editor's notice would go on, and then act as a command: the hint names
  // only the keys that just go on.
  EXPECT_EQ(std::string(placeHint(Place::editorNote)).find("any key"), std::string::npos);
  EXPECT_NE(std::string(placeHint(Place::editorNote)).find("Space or Enter"), std::string::npos);
  EXPECT_NE(std::string(placeHint(Place::play)).find("Ctrl+F10 edits"), std::string::npos);
  EXPECT_NE(std::string(placeHint(Place::stageEditor)).find("F1 keys"), std::string::npos);
  // Every place but the start has words of its own.
  // Printable ASCII only: an X desktop in the C locale keeps the old title when the new
  // one has a character it cannot convert.
  for (int p = int(Place::title); p <= int(Place::pictureEditorCorner); ++p) {
    const std::string hint = placeHint(Place(p));
    EXPECT_NE(hint, "") << "place " << p;
    for (char c : windowTitle(Place(p), p % 2 == 0)) EXPECT_TRUE(c >= ' ' && c < 127) << hint;
  }
}
