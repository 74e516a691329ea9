#include "data/pictures.h"

#include <utility>

#include "data/state.h"
#include "machine/files.h"

PictureLibrary pictures;

namespace {
const char* const pictureFileName = "castle.CGA";
PictureLibrary incoming;  // a load fills this first, so a failed load changes nothing
}  // namespace

void loadPictures() {
  RecordFile file(pictureBytes);
  file.openRead(pictureFileName);
  for (auto& set : incoming.sets)
    for (auto& picture : set) file.read(picture.data());
  file.close();
  pictures = incoming;
}

void savePictures() {
  RecordFile file(pictureBytes);
  file.create(pictureFileName);
  for (const auto& set : pictures.sets)
    for (const auto& picture : set) file.write(picture.data());
  file.close();
}

void copyPicture(int from, int to) {
  const Picture* a = pictures.find(g.pictureSet, from);
  Picture* b = pictures.find(g.pictureSet, to);
  if (a && b) *b = *a;
}

void swapPictures(int a, int b) {
  Picture* p = pictures.find(g.pictureSet, a);
  Picture* q = pictures.find(g.pictureSet, b);
  if (p && q) std::swap(*p, *q);
}

int pictureSetOfStage(int stage) {
  if (stage < 1) return 1;
  return (stage - 1) / 5 % 5 + 1;
}
