// What the stage editor and the picture editor share.
#pragma once

// The stage as the editors show it: unpacked afresh from the store, the exit door as stored,
// the whole board drawn, and the key and the items as themselves instead of hidden in chests.
void showStageForEditing();

// Runs a load, save or print of an editor. When it fails, its run-time error report stands at
// the top left until a key is pressed, `redraw` puts the screen back and the editor goes on:
// ending the program there would throw away every edit not yet saved. A failed operation
// leaves the game's memory as it was. Returns false when the operation failed.
bool runGuarded(void (*operation)(), void (*redraw)());

struct RuntimeError;
// The report of a failed load, save or print, on the top text rows (at most `failureRows`): the
// run-time error report's first line and the file with the reason, broken between words.
constexpr int failureRows = 5;
void showFailure(const RuntimeError& e);
