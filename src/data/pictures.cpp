#include "data/pictures.h"

#include <cstring>
#include <utility>

#include "data/state.h"
#include "graphics/graphics.h"
#include "machine/files.h"

PictureLibrary pictures;

namespace {
const char* const pictureFileName = "castle.CGA";
PictureLibrary incoming;  // a load fills this first, so a failed load changes nothing

// Each picture unpacked, and beside it the record it was unpacked from, so that a replaced
// library keeps the entries of the pictures that did not change.
struct CachedPicture {
  bool valid = false;
  bool unpacked = false;  // false: the record is drawn packed (a header putImage reads in part)
  UnpackedImage image;
};
std::array<CachedPicture, pictureRecords> cache;
std::array<Picture, pictureRecords> cachedFrom;
std::uint64_t changes = 0;

int cacheIndex(int set, int code) {
  if (set < 1 || set > pictureSets || code < firstCode || code > lastCode) return -1;
  return (set - 1) * codesPerSet + (code - firstCode);
}

[[gnu::noinline]] void fill(CachedPicture& c, Picture& from, const Picture& p) {
  from = p;
  c.unpacked = unpackImage(p.data(), p.size(), c.image);
  c.valid = true;
}
}  // namespace

void drawPicture(int set, int code, int x, int y) {
  const unsigned s = static_cast<unsigned>(set - 1), c = static_cast<unsigned>(code - firstCode);
  if (s >= pictureSets || c >= codesPerSet) return;
  const std::size_t i = s * codesPerSet + c;
  CachedPicture& entry = cache[i];
  const Picture& p = pictures.sets[s][c];
  if (!entry.valid) [[unlikely]]
    fill(entry, cachedFrom[i], p);
  if (entry.unpacked) [[likely]]
    putUnpacked(entry.image, x, y);
  else
    putImage(p.data(), p.size(), x, y);
}

void pictureChanged(int set, int code) {
  ++changes;
  const int i = cacheIndex(set, code);
  if (i >= 0) cache[static_cast<std::size_t>(i)].valid = false;
}

std::uint64_t pictureChanges() { return changes; }

void pictureSetReplaced(int set) {
  ++changes;
  for (int code = firstCode; code <= lastCode; ++code) {
    const int i = cacheIndex(set, code);
    if (i < 0) return;
    CachedPicture& c = cache[static_cast<std::size_t>(i)];
    if (c.valid && cachedFrom[static_cast<std::size_t>(i)] != *pictures.find(set, code)) c.valid = false;
  }
}

void picturesReplaced() {
  for (int set = 1; set <= pictureSets; ++set) pictureSetReplaced(set);
}

void loadPictures() {
  RecordFile file(pictureBytes);
  file.openRead(pictureFileName);
  for (auto& set : incoming.sets)
    for (auto& picture : set) file.read(picture.data());
  file.close();
  pictures = incoming;
  picturesReplaced();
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
  pictureChanged(g.pictureSet, to);
}

void swapPictures(int a, int b) {
  Picture* p = pictures.find(g.pictureSet, a);
  Picture* q = pictures.find(g.pictureSet, b);
  if (p && q) std::swap(*p, *q);
  pictureChanged(g.pictureSet, a);
  pictureChanged(g.pictureSet, b);
}

int pictureSetOfStage(int stage) {
  if (stage < 1) return 1;
  return (stage - 1) / 5 % 5 + 1;
}
