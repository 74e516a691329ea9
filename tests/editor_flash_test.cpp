// The picture editor's cursor flash lasts far less than a frame, so the editor asks the window
// to show it (presentNow): once a pass, while the block shows the flash that stands out against
// its own colour. Asking costs no virtual time, so a host that ignores it runs the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/state.h"
#include "editor_support.h"
#include "editors/editors.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/host.h"
#include "machine/machine.h"

namespace {

// A headless host that notes what the screen shows each time the game asks for a frame: the
// middle of the cursor's block (0, 0) and the working pixel (300, 0) that is its own colour.
class FlashWatcher : public TestHost {
 public:
  struct Seen {
    int block, own;
  };
  std::vector<Seen> seen;
  void presentNow() override { seen.push_back({screen.at(15, 15), screen.at(300, 0)}); }
};

// The editor over the keys: the menu closed, then the working pixel under the cursor made
// colour 3 and then colour 1, then Escape. Returns the virtual time at the end.
std::int64_t runEditor(Host& host) {
  MachineOptions options;
  options.endWhenIdle = true;
  options.seedGiven = true;
  options.seed = 1;
  machineStart(&host, options);
  resetGameState();
  makeTestPictures();
  g.pictureSet = 1;
  g.stage = 0;  // no stage to show again when the editor ends
  initGraphics();
  consoleReset();
  setTextWindow(1, 1, 40, 24);
  TypedKeys().type("\x1b").pause(200).type("3").pause(200).type("1").pause(200).type("\x1b").start();
  EXPECT_NO_THROW(pictureEditor());
  const std::int64_t end = virtualMicros();
  machineStart(nullptr, MachineOptions{});  // the host goes with the caller
  return end;
}

}  // namespace

TEST(PictureEditorFlash, EachPassAsksForTheFlashThatStandsOutAndAskingCostsNothing) {
  FlashWatcher watcher;
  const std::int64_t watched = runEditor(watcher);
  int white = 0, black = 0;
  for (const FlashWatcher::Seen& s : watcher.seen) {
    if (s.own == 3) {
      EXPECT_EQ(s.block, 0) << "a white pixel's block flashes black";
      ++black;
    } else {
      EXPECT_EQ(s.block, 3) << "a block of colour " << s.own << " flashes white";
      ++white;
    }
  }
  // 600 ms of passes of some 14 ms each, a few of them with the pixel white.
  EXPECT_GT(white, 20);
  EXPECT_GT(black, 5);

  TestHost plain;
  EXPECT_EQ(runEditor(plain), watched);
}
