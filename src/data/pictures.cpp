#include "data/pictures.h"

#include <algorithm>
#include <array>
#include <cstddef>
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
  pictureChanged(g.pictureSet, to);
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
  pictureChanged(g.pictureSet, a);
  pictureChanged(g.pictureSet, b);
}

int pictureSetOfStage(int stage) {
  if (stage < 1) return 1;
  return (stage - 1) / 5 % 5 + 1;
}
