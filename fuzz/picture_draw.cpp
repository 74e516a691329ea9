// The picture file "castle.CGA" from the input, loaded as the game loads it; then every code of
// every set (and the codes that have no picture) drawn at every cell of the board and of the
// ring of cells round it, which lies off the screen, and every picture half over each edge of
// the screen. A picture's header may promise any size: drawing must stay on the screen and
// within the record: each picture put half over every edge of the screen must set exactly the
// pixels that a plain pixel-by-pixel drawing sets, and no other. A loaded set must also come
// back whole through the data tool's source form.
#include <array>
#include <cstdint>
#include <string>

#include "data/cells.h"
#include "data/picture_source.h"
#include "fuzz_support.h"

namespace {

HeadlessHost host;
constexpr std::size_t fileBytes = static_cast<std::size_t>(pictureRecords) * pictureBytes;
constexpr std::uint8_t noColour = 4;  // what putImage never writes

using Pixels = std::array<std::uint8_t, screenWidth * screenHeight>;

// The Image format drawn the slow way: pixel i of row k (rows from the bottom up) is put at
// (x + i, y - k) when it lies on the screen and its byte lies within `length`.
void plainPut(const std::uint8_t* image, std::size_t length, int x, int y, Pixels& out) {
  if (length < 6 || image[0] != 2) return;
  const long w = image[2] | image[3] << 8, h = image[4] | image[5] << 8;
  const long rowBytes = (2 * w + 7) / 8;
  for (long k = 0; k < h && 6 + k * rowBytes < static_cast<long>(length); ++k)
    for (long i = 0; i < w; ++i) {
      const long at = 6 + k * rowBytes + i / 4;
      if (at >= static_cast<long>(length)) break;
      const long sx = x + i, sy = y - k;
      if (sx >= 0 && sx < screenWidth && sy >= 0 && sy < screenHeight)
        out[static_cast<std::size_t>(sy * screenWidth + sx)] = (image[at] >> (6 - 2 * (i % 4))) & 3;
    }
}

// Places over the edges and corners of the screen, and one inside it.
constexpr int places[][2] = {{-10, 100}, {screenWidth - 10, 100}, {150, 10}, {150, screenHeight + 9},
                             {-10, 5},   {screenWidth - 3, screenHeight + 2}, {150, 100}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InScratchDirectory scratch;
  fuzz::writeFile("castle.CGA", data, size);
  fuzz::switchOn(host, 1, -1, true);
  const PictureLibrary before = pictures;
  try {
    loadPictures();
  } catch (const RuntimeError& e) {
    FUZZ_CHECK(e.code == 100 && size < fileBytes, "a whole picture file was refused");
    FUZZ_CHECK(pictures.sets == before.sets, "a failed load changed the library");
    return 0;
  }
  FUZZ_CHECK(size >= fileBytes, "a short picture file was taken");
  std::size_t at = 0;
  for (const auto& set : pictures.sets)
    for (const auto& picture : set)
      for (std::uint8_t byte : picture) FUZZ_CHECK(byte == data[at++], "a record differs from the file");

  for (int set = 1; set <= pictureSets; ++set) {
    g.pictureSet = static_cast<std::int16_t>(set);
    for (int code = 0; code <= 255; ++code)
      for (int y = -1; y <= boardRows; ++y)
        for (int x = -1; x <= boardColumns; ++x) drawCell(code, x, y);
  }
  FUZZ_CHECK(fuzz::screenHoldsOnlyColours(), "a pixel holds no colour");

  static Pixels expected;
  for (int s = 1; s <= pictureSets; ++s)
    for (int code = firstCode; code <= lastCode; ++code) {
      const Picture& p = *pictures.find(s, code);
      for (const auto& place : places) {
        screen.pixels.fill(noColour);
        expected.fill(noColour);
        putImage(p.data(), p.size(), place[0], place[1]);
        plainPut(p.data(), p.size(), place[0], place[1], expected);
        FUZZ_CHECK(screen.pixels == expected, "a picture drew other pixels than its own");
        // The library's own drawing, from its cache of unpacked pictures, draws the same.
        screen.pixels.fill(noColour);
        drawPicture(s, code, place[0], place[1]);
        FUZZ_CHECK(screen.pixels == expected, "a cached picture drew other pixels than the record");
      }
    }

  // Unpacking a set into its source and packing it again gives every record back.
  for (int set = 1; set <= pictureSets; ++set) {
    const std::string text = writePictureSource(set, pictures.sets[set - 1]);
    try {
      const PictureSetSource back = parsePictureSource(text, "set.txt");
      FUZZ_CHECK(back.set == set, "the source names another set");
      FUZZ_CHECK(back.pictures == pictures.sets[set - 1], "the source gives other records");
    } catch (const SourceError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      FUZZ_CHECK(false, "the source written for a set cannot be read back");
    }
  }
  machineStart(nullptr, MachineOptions{});
  return 0;
}
