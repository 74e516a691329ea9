#include "sdl/window_title.h"

namespace {

// The text is a string literal, so a pointer that placeHint returns stays valid for the whole run.
struct Hint {
  Place place;
  const char* text;
};

// One line a screen, as short as a title bar allows.
constexpr Hint hints[] = {
    {Place::starting, ""},
    {Place::title, "title: arrows choose, Enter answers"},
    {Place::storyMenu, "story menu: Up/Down choose, Space starts"},
    {Place::statusScreen, "status: Space starts the stage"},
    {Place::play, "play: arrows move, Esc ends the game, Ctrl+Break pauses, Ctrl+F10 edits"},
    {Place::paused, "paused: Esc continues"},
    {Place::stageSolved, "stage solved!"},
    {Place::congratulations, "story complete: any key goes on"},
    {Place::gameOver, "game over"},
    {Place::stageEditor, "stage editor: F1 keys, arrows move, Esc back to play"},
    // An arrow or a function key would go on too, but leave its code behind, which the
    // stage editor then reads as a command (Right opens the "Merlin activity" prompt).
    {Place::editorNote, "editor: Space or Enter goes on"},
    {Place::stageEditorNumber, "stage editor: type a number, Enter sets it"},
    {Place::pictureEditor,
     "picture editor: arrows move, ` 1 2 3 paint, r picks, u stores, z mirrors, s saves, l loads, "
     "F1 menu, Esc back"},
    {Place::libraryMenu, "library menu: Up/Down choose, Esc closes"},
    {Place::pictureEditorCode, "picture editor: type the picture's character"},
    {Place::pictureEditorCorner, "picture editor: arrows move the corner, Space sets it"},
};

}  // namespace

const char* placeHint(Place place) {
  for (const Hint& h : hints)
    if (h.place == place) return h.text;
  // A place without a row gets an empty string, not null, because windowTitle reads the first
  // character unchecked.
  return "";
}

namespace {

std::string gameName(int practisedFrom) {
  std::string name = "KELDORAVINTH";
  if (practisedFrom > 0) name += " (practice from stage " + std::to_string(practisedFrom) + ")";
  return name;
}

}  // namespace

std::string noticeTitle(const std::string& notice, int practisedFrom) { return gameName(practisedFrom) + " - " + notice; }

std::string windowTitle(Place place, bool pausedInBackground, int practisedFrom, bool stateKeys) {
  std::string title = gameName(practisedFrom);
  const char* hint = pausedInBackground ? "paused while the window is in the background" : placeHint(place);
  // Plain ASCII: the desktop shows a title it cannot turn into its own encoding stale.
  if (*hint) title += std::string(" - ") + hint;
  if (place == Place::play && !pausedInBackground)
    title += stateKeys ? "; F11 saves, F12 loads, hold F9 rewinds, F7/F8 speed, Alt+Enter fullscreen" : "; Alt+Enter fullscreen";
  return title;
}
