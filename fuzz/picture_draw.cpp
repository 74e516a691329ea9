// The picture file "castle.CGA" from the input, loaded as the game loads it; then every code of
// every set (and the codes that have no picture) drawn at every cell of the board and of the
// ring of cells round it, which lies off the screen, and every picture half over each edge of
// the screen. A picture's header may promise any size: drawing must stay on the screen and
// within the record. A loaded set must also come back whole through the data tool's source form.
#include <cstdint>
#include <string>

#include "data/cells.h"
#include "data/picture_source.h"
#include "fuzz_support.h"

namespace {

HeadlessHost host;
constexpr std::size_t fileBytes = static_cast<std::size_t>(pictureRecords) * pictureBytes;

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
    for (const Picture& p : pictures.sets[set - 1]) {
      putImage(p.data(), p.size(), -10, 100);
      putImage(p.data(), p.size(), screenWidth - 10, 100);
      putImage(p.data(), p.size(), 150, 10);
      putImage(p.data(), p.size(), 150, screenHeight + 9);
      putImage(p.data(), p.size(), -10, 5);
      putImage(p.data(), p.size(), screenWidth - 3, screenHeight + 2);
    }
  }
  FUZZ_CHECK(fuzz::screenHoldsOnlyColours(), "a pixel holds no colour");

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
