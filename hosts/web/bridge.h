// What the page's script (page.js) does for the web host: the clock, the animation frames, the
// keys and buttons, the canvas, the sound and the browser's storage. Each is a small call into
// the page; the page never calls the game while it waits for a frame.
#pragma once

#include <cstdint>
#include <string>

namespace web {

// The page's clock (performance.now), in microseconds.
std::int64_t nowMicros();
// Gives the browser the rest of this frame; returns at the next animation frame (never while the
// page is hidden).
void waitFrame();

// What the page has queued since the last call (nothing: `none`).
struct PageEvent {
  enum Kind {
    none, keyDown, keyUp, blur, loadFile, restoreFiles,
    gameSpeed,   // the game speed control: the percent in `file`, what its notice adds in `key`
    loadState,   // the state file the player chose, put at chosenStateFile
    shareStage,  // the stage editor's stage as a link
    addShared,   // the shared stage being played, into the player's boards
    undoFile,    // the file a load replaced comes back
    dumpState,   // the state dump now, for a test that plays the live page
  } kind = none;
  std::string code, key;      // keyDown, keyUp: KeyboardEvent.code and .key
  std::string holder;         // keyDown, keyUp: who holds the key (a touch control, a controller), or ""
  bool shift = false, ctrl = false, alt = false;
  std::int64_t micros = 0;    // on the page's clock
  int file = 0;               // loadFile, undoFile: 0 boards, 1 castle.CGA; gameSpeed: the percent
};
PageEvent takeEvent();

// The canvas: the screen as 320 x 200 RGBA pixels (of which `rows` from row `top` are new), and
// its place in device pixels within the area the page gives it.
void present(const std::uint8_t* rgba, int top, int rows);
struct Area {
  int w = 0, h = 0;
  bool integerScale = false;
};
Area canvasArea();
void placeCanvas(int x, int y, int w, int h);

// The sound: the output's sample rate once the player has pressed a key or clicked (0 until
// then), and samples to play after those already given.
int audioRate();
void playSamples(const float* samples, int count);

// The game waits for the first time (the title is drawn): the page notes when it shows it.
void firstWait();

// Where the player is (a flow/place.h Place), for the help beside the game.
void placeChanged(int place);
// A word over the game's picture, drawn by the page beside the game's screen memory: for about
// two seconds, or (`held`) until the next notice or an empty one.
void notice(const std::string& text, bool held);
// The link's text of the stage the player shares.
void shareText(const std::string& text);
// The state dump asked for (dumpState).
void dumpReady(const std::string& json);
// The game plays the stage of the page's link, not the player's own game.
void sharedStagePlaying();
// Whether a file that a load replaced can be put back (boards, castle.CGA).
void undoOffered(bool boards, bool pictures);

// Writes the game directory to the browser's storage (IndexedDB) in the background.
void syncFiles();
// A line for the player under the canvas; `error` shows it as a fault.
void say(const std::string& text, bool error);
// The game now going was started by practice at `stage` (0: it was not): the page says so.
void showPractice(int stage);
// The run is over: the page says so and offers to start again, or (`restart`) starts the game
// again itself once the game directory is stored.
void gameEnded(const std::string& text, bool restart);

// The page's address: whether it asks for a test run, its seed, its key script and the stage
// to practise.
struct Config {
  bool test = false;
  bool seedGiven = false;
  std::uint64_t seed = 0;
  std::string keysName, keysText;
  std::string badSeed;  // the seed as given, when it is not a whole number
  std::string sharedStage;  // the text after "#stage=" in the address, if any
  int practice = 0;          // ?practice=N: the stage the first game starts at, or 0
  int gameSpeed = 100;       // the page's game speed control, 50..100
  std::string badPractice;   // the stage as given, when it is not one of 1..50
};
Config config();

// Test runs: the screen and the dump into their <pre> elements, and a fault into its own.
void showResult(const std::string& screenDigits, const std::string& palette, const std::string& dumpJson);
void showFault(const std::string& text);

}  // namespace web
