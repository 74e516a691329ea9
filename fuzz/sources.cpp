// The data tool's readers of the readable sources, on any text, and its promise that unpacking
// a file into sources and packing them again gives the same bytes; also its pictures of what it
// read (the sheet of a set, a stage as play begins).
// Byte 0 picks what the rest is: 0 a picture set source, 1 a stage source (its first stage
// numbered 1 + byte 1), 2 a stage file to unpack and pack again.
#include <cstdint>
#include <string>
#include <vector>

#include "data/content_render.h"
#include "data/picture_source.h"
#include "data/stage_source.h"
#include "fuzz_support.h"

namespace {

// A library whose pictures are whole images of every size from 1 x 1 to 20 x 20.
PictureLibrary sizedPictures() {
  PictureLibrary library{};
  for (int set = 1; set <= pictureSets; ++set)
    for (int code = firstCode; code <= lastCode; ++code) {
      PictureImage image;
      image.width = 1 + code % 20;
      image.height = 1 + (code + set) % 20;
      image.pixels.assign(static_cast<std::size_t>(image.width * image.height), static_cast<std::uint8_t>(code % 4));
      *library.find(set, code) = joinPicture(image);
    }
  return library;
}

bool wholeImage(const RgbImage& image, int width, int height) {
  return image.width == width && image.height == height &&
         image.pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

void pictureSource(const std::string& text) {
  PictureSetSource source;
  try {
    source = parsePictureSource(text, "set.txt");
  } catch (const SourceError& e) {
    FUZZ_CHECK(e.file == "set.txt" && e.line >= 0, "a refusal that names no place");
    return;
  }
  FUZZ_CHECK(source.set >= 1 && source.set <= pictureSets, "a set outside 1..5");
  PictureLibrary library{};
  library.sets[source.set - 1] = source.pictures;
  FUZZ_CHECK(renderSheet(library, source.set, 1).width > 0, "an empty sheet");
  try {
    const PictureSetSource back = parsePictureSource(writePictureSource(source.set, source.pictures), "again.txt");
    FUZZ_CHECK(back.pictures == source.pictures, "a written set reads back as other records");
  } catch (const SourceError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    FUZZ_CHECK(false, "a written set cannot be read back");
  }
}

void stageSource(const std::string& text, int first) {
  StageSource source;
  try {
    source = parseStageSource(text, "stages.txt", first);
  } catch (const SourceError& e) {
    FUZZ_CHECK(e.file == "stages.txt" && e.line >= 0, "a refusal that names no place");
    return;
  }
  for (std::size_t i = 0; i < source.stages.size(); ++i) {
    const StageRecord& r = source.stages[i];
    FUZZ_CHECK(r.length >= 1 && r.length <= stageRecordBytes, "a record length outside 1..192");
    const int number = first + static_cast<int>(i);
    try {
      const StageSource back = parseStageSource(writeStageSource(r, number), "again.txt", number);
      FUZZ_CHECK(back.stages.size() == 1, "a written stage reads back as another count");
      FUZZ_CHECK(back.stages[0].bytes == r.bytes && back.stages[0].length == r.length,
                 "a written stage reads back as another record");
    } catch (const SourceError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      FUZZ_CHECK(false, "a written stage cannot be read back");
    }
  }
  try {
    joinStageFile(source);
  } catch (const SourceError&) {
  }
}

void stageFile(const std::vector<std::uint8_t>& bytes) {
  static const PictureLibrary library = sizedPictures();
  const StageSource file = splitStageFile(bytes);
  // Drawing is slow under the sanitizers; the first three stages will do.
  for (std::size_t k = 0; k < file.stages.size() && k < 3; ++k)
    FUZZ_CHECK(wholeImage(renderStage(file.stages[k], library, pictureSetOfStage(static_cast<int>(k + 1)), k % 2, 1),
                          320, 200),
               "a stage picture of another size");
  std::string text;
  for (std::size_t k = 0; k < file.stages.size(); ++k)
    text += writeStageSource(file.stages[k], static_cast<int>(k + 1));
  text += writeStageTail(file.tail);
  try {
    const StageSource back = parseStageSource(text, "stages.txt", 1);
    FUZZ_CHECK(joinStageFile(back) == bytes, "unpacked and packed again, the file differs");
  } catch (const SourceError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    FUZZ_CHECK(false, "the sources unpacked from a file cannot be packed again");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 3) {
    case 0: pictureSource(text); break;
    case 1: stageSource(text, 1 + data[1]); break;
    default: stageFile(std::vector<std::uint8_t>(data + 2, data + size)); break;
  }
  return 0;
}
