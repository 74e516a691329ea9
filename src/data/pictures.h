// The picture library: five sets of 91 pictures (codes 32..122), 110 bytes each, the image of
// the picture file "castle.CGA" in memory.
#pragma once

#include <array>
#include <cstdint>

constexpr int pictureBytes = 110;
constexpr int pictureSets = 5;
constexpr int firstCode = 32;   // ' '
constexpr int lastCode = 122;   // 'z'
constexpr int codesPerSet = lastCode - firstCode + 1;  // 91
constexpr int pictureRecords = pictureSets * codesPerSet;  // 455

using Picture = std::array<std::uint8_t, pictureBytes>;
using PictureSet = std::array<Picture, codesPerSet>;

struct PictureLibrary {
  std::array<PictureSet, pictureSets> sets;

  // The picture of `code` in set 1..5, or nullptr when the set or the code has no picture.
  Picture* find(int set, int code) {
    if (set < 1 || set > pictureSets || code < firstCode || code > lastCode) return nullptr;
    return &sets[set - 1][code - firstCode];
  }
  const Picture* find(int set, int code) const {
    return const_cast<PictureLibrary*>(this)->find(set, code);
  }
};

extern PictureLibrary pictures;

// The file forms. Both end the program with the run-time error report on a failure
// (2 missing file, 100 short file, 101 failed write); a save replaces the file only whole.
// A save writes the library as loaded or last saved, plus the pictures stored in the picture
// editor: what play changed in memory (the two functions below) stays out of the file.
void loadPictures();
void savePictures();

// In the current `pictureSet`: to := from, all 110 bytes; and the exchange of two records.
// These are play's changes, which last in memory until the library is loaded again.
void copyPicture(int from, int to);
void swapPictures(int a, int b);

// Draws the picture of `code` in set 1..5 with its bottom-left pixel at (x, y), as putImage
// would draw its record, from a cache of the pictures unpacked one byte a pixel.
void drawPicture(int set, int code, int x, int y);
// The cache must hear of every change to `pictures`: loadPictures, copyPicture and swapPictures
// tell it themselves; whoever writes a record in any other way calls pictureChanged, and whoever
// replaces a whole set or the whole library calls pictureSetReplaced or picturesReplaced (which
// keep what they find unchanged).
void pictureChanged(int set, int code);
void pictureSetReplaced(int set);
void picturesReplaced();
// Counts the changes the cache has heard of: a snapshot of play that finds the count as it left
// it knows that the pictures are as it left them.
std::uint64_t pictureChanges();
// The picture editor captured an image into (set, code): the next save writes that image,
// with the bytes after it as the file had them.
void pictureStored(int set, int code);
// Takes every picture in memory as the designer's own (a PC just switched on).
void forgetPlayedPictures();

// The set for a stage number: (stage + 4) div 5 for stages 1..25; stages 26..50 wrap round
// the five sets, and anything else uses set 1, so the result always names a set.
int pictureSetOfStage(int stage);
