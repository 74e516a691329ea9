/*
 * Turns picture records into editable text and back without losing a byte. splitPicture and
 * joinPicture are the binary half, taking a record apart into pixels and spare bytes and packing
 * it again. The parser reads a set line by line, stops at the first fault with a SourceError, and
 * passes each finished image to joinPicture; the writer goes the other way through splitPicture. A
 * record that does not fit the pixel form travels whole as raw hex, which keeps the round trip
 * exact.
 */
#include "data/picture_source.h"

#include <algorithm>
#include <cstdio>

#include "graphics/graphics.h"
#include "data/source_text.h"

// A line of 0 leaves the number out of the message: "file: text" instead of "file:12: text". The
// base class is built before the members, so f is still whole there and is moved only afterwards.
SourceError::SourceError(std::string f, int l, const std::string& message)
    : std::runtime_error(l > 0 ? f + ":" + std::to_string(l) + ": " + message : f + ": " + message),
      file(std::move(f)),
      line(l) {}

const std::array<const char*, pictureSets> storyNames = {
    "Ancient Castle.", "Aztek Town.", "Love Story.", "Midnight Rogue.", "Sorry. Story not ready."};

namespace {
constexpr int maxSide = 20;
// The place of a character in this string is its colour; reader and writer both depend on that
// order.
const char pixelChars[] = ".123";
}  // namespace

// Header words are stored low byte first. The size is checked before any row is read, so a foreign
// header cannot lead the loops past the record.
PictureImage splitPicture(const Picture& record) {
  PictureImage image;
  const int bpp = record[0] | record[1] << 8;
  const int w = record[2] | record[3] << 8;
  const int h = record[4] | record[5] << 8;
  bool valid = bpp == 2 && w >= 1 && w <= maxSide && h >= 1 && h <= maxSide;
  const std::size_t rowBytes = imageRowBytes(w);
  if (valid) {
    // Bits after the last pixel of a row are not drawn; a record that sets them cannot be
    // told by its pixels alone, so it is kept whole.
    const int padBits = static_cast<int>(rowBytes * 8) - 2 * w;
    // A row of 5 pixels uses 10 bits of two bytes, so 6 bits are left over and the mask is 0x3F. A
    // width that is a multiple of 4 leaves none, and the mask is 0.
    const std::uint8_t padMask = static_cast<std::uint8_t>((1 << padBits) - 1);
    for (int k = 0; k < h && valid; ++k)
      if (record[6 + k * rowBytes + rowBytes - 1] & padMask) valid = false;
  }
  if (!valid) {
    image.raw = true;
    // For a raw record spare holds all the bytes, header included, while pixels stays empty and
    // the size stays 0 x 0.
    image.spare.assign(record.begin(), record.end());
    return image;
  }
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<std::size_t>(w * h));
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* row = record.data() + 6 + (h - 1 - r) * rowBytes;  // bottom row first
    // Four pixels share a byte, the leftmost in the highest two bits: pixel 5 is in byte 1,
    // shifted down by 4.
    for (int i = 0; i < w; ++i) image.pixels[r * w + i] = (row[i / 4] >> (6 - 2 * (i % 4))) & 3;
  }
  image.spare.assign(record.begin() + static_cast<long>(imageBytes(w, h)), record.end());
  return image;
}

// Undoes splitPicture. An image that is not raw must have sides of 1..20 and width * height
// pixels, since neither is checked here.
Picture joinPicture(const PictureImage& image) {
  Picture record{};
  if (image.raw) {
    std::copy_n(image.spare.begin(), std::min<std::size_t>(image.spare.size(), pictureBytes),
                record.begin());
    return record;
  }
  const int w = image.width, h = image.height;
  // Only the low bytes are set: the sizes fit in them, and the record starts out all zero. The |=
  // below needs those zeros too.
  record[0] = 2;
  record[2] = static_cast<std::uint8_t>(w);
  record[4] = static_cast<std::uint8_t>(h);
  const std::size_t rowBytes = imageRowBytes(w);
  for (int r = 0; r < h; ++r) {
    std::uint8_t* row = record.data() + 6 + (h - 1 - r) * rowBytes;
    for (int i = 0; i < w; ++i)
      row[i / 4] |= static_cast<std::uint8_t>((image.pixels[r * w + i] & 3) << (6 - 2 * (i % 4)));
  }
  const std::size_t start = imageBytes(w, h);
  // Spare bytes beyond the end of the record are dropped.
  std::copy_n(image.spare.begin(), std::min(image.spare.size(), pictureBytes - start),
              record.begin() + static_cast<long>(start));
  return record;
}

namespace {

// "12x7" -> width 12, height 7.
bool parseSize(const std::string& s, int& w, int& h) {
  // Both sides must be numbers from 1 to 20; a text without an 'x' fails at once.
  const auto x = s.find('x');
  if (x == std::string::npos) return false;
  return parseNumber(s.substr(0, x), 1, maxSide, w) && parseNumber(s.substr(x + 1), 1, maxSide, h);
}

}  // namespace

PictureSetSource parsePictureSource(const std::string& text, const std::string& fileName) {
  SourceLines in(text, fileName);
  PictureSetSource out;
  // Marks the codes already read, to refuse a second picture for a code and to list the absent
  // ones at the end.
  std::array<bool, codesPerSet> seen{};

  // set N "Story name."
  if (!in.nextContent()) in.fail(0, "empty file: it must begin with a line  set N \"Story name.\"");
  {
    const std::string& l = in.line();
    // The length is tested first so that the indexing stays inside the line. At least 8 characters
    // are needed so that the opening and closing quotes are two different ones.
    if (l.size() < 6 || l.compare(0, 4, "set ") != 0 || l[4] < '1' || l[4] > '5' || l[5] != ' ' ||
        l.size() < 8 || l[6] != '"' || l.back() != '"')
      in.fail("expected  set N \"Story name.\"  with N 1..5");
    out.set = l[4] - '0';
    // Drops the 7 characters before the name and the closing quote: a line of 10 characters leaves
    // a name of 2. The name is not compared with storyNames.
    out.name = l.substr(7, l.size() - 8);
  }

  while (in.nextContent()) {
    const std::string l = in.line();
    // Kept for faults found further down, so that a picture with too few rows is reported at its
    // header and not where reading stopped.
    const int headerLine = in.number();
    if (l.size() < 9 || l.compare(0, 8, "picture ") != 0)
      in.fail("expected a picture header  picture X  (X the code, ' ' to 'z', in column 9)");
    const int code = static_cast<std::uint8_t>(l[8]);
    if (code < firstCode || code > lastCode)
      in.fail("picture code " + std::to_string(code) + " is outside ' '..'z'");
    if (seen[code - firstCode])
      in.fail(std::string("picture '") + static_cast<char>(code) + "' appears twice");
    seen[code - firstCode] = true;

    PictureImage image;
    // A header with nothing after the code means a full 20 x 20 picture; parseSize overwrites this
    // when a size is given.
    image.width = image.height = maxSide;
    const std::string rest = l.substr(9);
    if (rest == " raw") {
      image.raw = true;
    } else if (!rest.empty()) {
      if (rest[0] != ' ' || !parseSize(rest.substr(1), image.width, image.height))
        in.fail("after the code expected  WxH  (1..20 each) or  raw , found \"" + rest + "\"");
    }

    if (image.raw) {
      if (!in.nextContent() || in.line().compare(0, 4, "raw ") != 0)
        in.fail(headerLine, "a raw picture needs the line  raw HEX  (220 hex digits) after its header");
      if (!parseHex(in.line().substr(4), image.spare) || image.spare.size() != pictureBytes)
        in.fail("raw needs exactly 220 hex digits (the 110 bytes of the record)");
    } else {
      image.pixels.reserve(static_cast<std::size_t>(image.width * image.height));
      for (int r = 0; r < image.height; ++r) {
        if (!in.nextRow())
          in.fail(headerLine, "picture '" + std::string(1, static_cast<char>(code)) + "' has " +
                                  std::to_string(r) + " of its " + std::to_string(image.height) +
                                  " rows");
        const std::string& row = in.line();
        if (static_cast<int>(row.size()) != image.width)
          in.fail("row " + std::to_string(r + 1) + " of picture '" +
                  std::string(1, static_cast<char>(code)) + "' has " + std::to_string(row.size()) +
                  " characters, not " + std::to_string(image.width));
        for (std::size_t i = 0; i < row.size(); ++i) {
          const char* p = std::find(pixelChars, pixelChars + 4, row[i]);
          if (p == pixelChars + 4)
            in.fail("column " + std::to_string(i + 1) + ": '" + std::string(1, row[i]) +
                    "' is not a pixel (use . 1 2 3)");
          image.pixels.push_back(static_cast<std::uint8_t>(p - pixelChars));
        }
      }
      // What the header and pixels leave of the record; a larger picture has less room for spare
      // bytes.
      const std::size_t room = pictureBytes - imageBytes(image.width, image.height);
      // Only peeks, because the spare line is optional: any other line must stay unread for the
      // next turn of the outer loop.
      if (in.peekContent() && in.peekLine().compare(0, 6, "spare ") == 0) {
        in.nextContent();
        if (!parseHex(in.line().substr(6), image.spare))
          in.fail("spare needs hex pairs (00..ff)");
        if (image.spare.size() > room)
          in.fail("spare holds " + std::to_string(image.spare.size()) + " bytes; only " +
                  std::to_string(room) + " follow a " + std::to_string(image.width) + "x" +
                  std::to_string(image.height) + " image");
      }
    }
    out.pictures[code - firstCode] = joinPicture(image);
  }

  std::string missing;
  for (int c = firstCode; c <= lastCode; ++c)
    if (!seen[c - firstCode]) missing += static_cast<char>(c);
  if (!missing.empty()) in.fail(0, "no picture for the codes \"" + missing + "\"");
  return out;
}

// A set number outside 1..5 gets an empty name.
std::string writePictureSource(int set, const PictureSet& pictures) {
  std::string out = "set " + std::to_string(set) + " \"" +
                    (set >= 1 && set <= pictureSets ? storyNames[set - 1] : "") + "\"\n";
  for (int code = firstCode; code <= lastCode; ++code) {
    const PictureImage image = splitPicture(pictures[code - firstCode]);
    out += "\npicture ";
    out += static_cast<char>(code);
    if (image.raw) {
      out += " raw\nraw " + hexString(image.spare) + "\n";
      continue;
    }
    // The blank code always carries its size, so an editor that trims trailing blanks
    // cannot take the code away.
    if (image.width != maxSide || image.height != maxSide || code == ' ')
      out += " " + std::to_string(image.width) + "x" + std::to_string(image.height);
    out += "\n";
    for (int r = 0; r < image.height; ++r) {
      for (int i = 0; i < image.width; ++i) out += pixelChars[image.pixels[r * image.width + i]];
      out += "\n";
    }
    // All-zero spare bytes are left out, because joinPicture fills the rest of the record with
    // zeros anyway.
    if (std::any_of(image.spare.begin(), image.spare.end(), [](std::uint8_t b) { return b != 0; }))
      out += "spare " + hexString(image.spare) + "\n";
  }
  return out;
}
