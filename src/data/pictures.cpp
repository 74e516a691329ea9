#include "data/pictures.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "data/state.h"
#include "graphics/graphics.h"
#include "machine/files.h"

PictureLibrary pictures;

namespace {
const char* const pictureFileName = "castle.CGA";
PictureLibrary incoming;  // a load fills this first, so a failed load changes nothing

// What play did to the library, so that a save writes the designer's pictures and not the dark
// copies, the armed man or the turned flash. For every record that play changed: the picture it
// held before play first touched it, and the picture play last put there. A record that holds
// something else by the time of the save was stored since, and is saved as it is.
struct PlayChanges {
  PictureLibrary before, after;
  std::array<std::array<bool, codesPerSet>, pictureSets> changed{};
};
PlayChanges played;

std::size_t slot(const Picture* p, int set) {
  return static_cast<std::size_t>(p - pictures.sets[static_cast<std::size_t>(set - 1)].data());
}

// Play is about to change `p` of the current set.
void beforePlay(Picture* p) {
  const std::size_t s = static_cast<std::size_t>(g.pictureSet - 1), c = slot(p, g.pictureSet);
  if (played.changed[s][c] && played.after.sets[s][c] == *p) return;
  played.before.sets[s][c] = *p;
  played.changed[s][c] = true;
}

void afterPlay(Picture* p) {
  const std::size_t s = static_cast<std::size_t>(g.pictureSet - 1), c = slot(p, g.pictureSet);
  played.after.sets[s][c] = *p;
}

// The record as the designer has it: as loaded or saved, or as last stored in the editor.
const Picture& designed(std::size_t s, std::size_t c) {
  const Picture& now = pictures.sets[s][c];
  return played.changed[s][c] && played.after.sets[s][c] == now ? played.before.sets[s][c] : now;
}
}  // namespace

void loadPictures() {
  RecordFile file(pictureBytes);
  file.openRead(pictureFileName);
  for (auto& set : incoming.sets)
    for (auto& picture : set) file.read(picture.data());
  file.close();
  pictures = incoming;
  played.changed = {};
}

void savePictures() {
  RecordFile file(pictureBytes);
  file.create(pictureFileName);
  for (std::size_t s = 0; s < pictures.sets.size(); ++s)
    for (std::size_t c = 0; c < pictures.sets[s].size(); ++c) file.write(designed(s, c).data());
  file.close();
}

void pictureStored(int set, int code) {
  const Picture* p = pictures.find(set, code);
  if (!p) return;
  const std::size_t s = static_cast<std::size_t>(set - 1), c = slot(p, set);
  if (!played.changed[s][c]) return;
  // The stored image goes over the designer's record; its bytes after the image are the
  // designer's, not those play copied in.
  const int width = (*p)[2] | (*p)[3] << 8, height = (*p)[4] | (*p)[5] << 8;
  const std::size_t n = std::min<std::size_t>(imageBytes(width, height), pictureBytes);
  std::copy_n(p->begin(), n, played.before.sets[s][c].begin());
  played.after.sets[s][c] = *p;
}

void forgetPlayedPictures() { played.changed = {}; }

void copyPicture(int from, int to) {
  const Picture* a = pictures.find(g.pictureSet, from);
  Picture* b = pictures.find(g.pictureSet, to);
  if (!a || !b) return;
  beforePlay(b);
  *b = *a;
  afterPlay(b);
}

void swapPictures(int a, int b) {
  Picture* p = pictures.find(g.pictureSet, a);
  Picture* q = pictures.find(g.pictureSet, b);
  if (!p || !q) return;
  beforePlay(p);
  beforePlay(q);
  std::swap(*p, *q);
  afterPlay(p);
  afterPlay(q);
}

int pictureSetOfStage(int stage) {
  if (stage < 1) return 1;
  return (stage - 1) / 5 % 5 + 1;
}
