// The readable form of a picture set (content/pictures/setN.txt) and its way to and from the
// 110-byte records of the picture file. One character a pixel, top row first:
// '.' colour 0, '1' colour 1, '2' colour 2, '3' colour 3.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/pictures.h"

// A fault in a source file, with the place it was found.
struct SourceError : std::runtime_error {
  SourceError(std::string file, int line, const std::string& message);
  std::string file;
  int line;  // 1-based; 0 when the fault belongs to the whole file
};

// The names of the five stories, as the story menu writes them.
extern const std::array<const char*, pictureSets> storyNames;

// One picture record taken apart: an image of width x height pixels (colours 0..3, top row
// first) and the spare bytes that follow it in the record. A record that is no such image
// (a foreign header, a size beyond 20 x 20, set bits after the last pixel of a row) is `raw`.
struct PictureImage {
  bool raw = false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // width * height, row after row from the top
  std::vector<std::uint8_t> spare;   // the record's bytes after the image
};

PictureImage splitPicture(const Picture& record);
// The record of an image; the spare bytes fill the rest, zeros after them.
Picture joinPicture(const PictureImage& image);

struct PictureSetSource {
  int set = 0;          // 1..5
  std::string name;     // the story name on the set line
  PictureSet pictures;  // every code 32..122
};

// Reads a set file; throws SourceError naming `fileName` and the line on any fault.
PictureSetSource parsePictureSource(const std::string& text, const std::string& fileName);
// Writes a set file in code order; parsing it gives back the same records byte for byte.
std::string writePictureSource(int set, const PictureSet& pictures);
