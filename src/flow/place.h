// Where the player is: which screen of the game has the keyboard now. The game keeps it for
// those who want to say what the keys do there (the window's title); nothing in the game reads
// it, so play goes exactly as it would without it.
#pragma once

#include <cstdint>

enum class Place : std::uint8_t {
  starting,             // before the title screen, and after the last game
  title,                // the two questions of the title screen
  storyMenu,
  statusScreen,         // waiting for Space before an attempt
  play,
  paused,               // Ctrl-Break's pause, waiting for Escape
  stageSolved,          // the flash over the man
  congratulations,      // the end of a story, waiting for a key
  gameOver,
  stageEditor,
  editorNote,           // an editor's notice (timer, help, dark mark, failure): any key goes on
  stageEditorNumber,    // a prompt for a number of the stage
  pictureEditor,
  libraryMenu,
  pictureEditorCode,    // a prompt for the code of a picture
  pictureEditorCorner,  // choosing a corner of the rectangle to store
};

Place currentPlace();
// Puts the game back to `starting` (a run that starts afresh).
void resetPlace();

// The player is at `place` while this lives; the place before comes back when it goes, so a
// pause or an editor inside play returns to play.
class PlaceScope {
 public:
  explicit PlaceScope(Place place);
  ~PlaceScope();
  PlaceScope(const PlaceScope&) = delete;
  PlaceScope& operator=(const PlaceScope&) = delete;

 private:
  Place before_;
};
