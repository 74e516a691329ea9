// What the stage editor and the picture editor share.
#pragma once

// The stage as the editors show it: unpacked afresh from the store, the exit door as stored,
// the whole board drawn, and the key and the items as themselves instead of hidden in chests.
void showStageForEditing();

// Runs a load, save or print of an editor. When it fails, its run-time error report stands at
// the top left until a key is pressed, `redraw` puts the screen back and the editor goes on:
// ending the program there would throw away every edit not yet saved. A failed operation
// leaves the game's memory as it was. The report takes at most `reportRows` text rows from the
// top. Returns false when the operation failed.
bool runGuarded(void (*operation)(), void (*redraw)(), int reportRows = 5);

struct RuntimeError;
// The report of a failed load, save or print on the top text rows, at most `rows` of them: the
// run-time error report's first line and the file with the reason, broken between words.
void showFailure(const RuntimeError& e, int rows);
