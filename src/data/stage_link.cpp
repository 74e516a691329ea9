/*
 * Turns a stage record into text that fits in a link and back, and tests records before they join
 * a stage file. Encoding and decoding mirror each other, four characters for three bytes, and
 * decoding checks only the text's form. Whether the bytes make a playable stage is a separate
 * test, which appending runs itself; a caller that only decodes has to ask for it. Failures come
 * back as readable text, empty or untouched when there is none.
 */
#include "data/stage_link.h"

#include "data/pictures.h"
#include "data/state.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::size_t linkChars = stageRecordBytes / 3 * 4;  // 192 bytes are 64 groups of 3
constexpr std::string_view marker = "stage=";

// The inverse of alphabet: the two must change together, or links already made decode to other
// bytes.
int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string stageLinkText(const StageBytes& record) {
  std::string out;
  out.reserve(linkChars);
  // The record's length is a multiple of 3, so i + 2 stays inside it and the text needs no
  // padding.
  for (std::size_t i = 0; i < record.size(); i += 3) {
    const std::uint32_t v = record[i] << 16 | record[i + 1] << 8 | record[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  return out;
}

bool stageFromLinkText(std::string_view text, StageBytes& record, std::string& why) {
  // The last marker counts, so a whole address works as well as the bare characters.
  if (const std::size_t at = text.rfind(marker); at != std::string_view::npos) text.remove_prefix(at + marker.size());
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() != linkChars) {
    why = "the link holds " + std::to_string(text.size()) + " characters, not the " + std::to_string(linkChars) +
          " of a stage";
    return false;
  }
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int d = valueOf(text[i + k]);
      // Groups before the bad character are already in record, so its contents count only when the
      // result is true.
      if (d < 0) {
        why = "the link's character " + std::to_string(i + k + 1) + " is not one a stage's link is made of";
        return false;
      }
      // The first character ends up highest: "BAAA" gives 1 << 18, the bytes 4, 0, 0.
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    record[i / 4 * 3] = static_cast<std::uint8_t>(v >> 16);
    record[i / 4 * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
    record[i / 4 * 3 + 2] = static_cast<std::uint8_t>(v);
  }
  return true;
}

std::string stageRecordFault(const std::uint8_t* record, int number) {
  const std::string stage = "stage " + std::to_string(number);
  for (int x = 0; x < boardColumns; ++x)
    for (int y = 0; y < boardRows; ++y) {
      // Cells lie column by column: with 10 rows, cell (2, 3) is byte 23.
      const int code = record[x * boardRows + y];
      if (code < firstCode || code > lastCode)
        return stage + ", cell (" + std::to_string(x) + ", " + std::to_string(y) + "): code " +
               std::to_string(code) + " has no picture";
    }
  const int manX = record[161], manY = record[162];
  if (manX >= boardColumns || manY >= boardRows)
    return stage + ": the man starts at (" + std::to_string(manX) + ", " + std::to_string(manY) +
           "), off the board";
  return "";
}

std::string stageFileFault(const std::vector<std::uint8_t>& bytes) {
  // The game reads records up to a Ctrl-Z where one would begin.
  for (std::size_t at = 0; at + stageRecordBytes <= bytes.size() && bytes[at] != 26; at += stageRecordBytes)
    if (std::string fault = stageRecordFault(bytes.data() + at, static_cast<int>(at / stageRecordBytes) + 1);
        !fault.empty())
      return fault;
  return "";
}

// Every test comes before the insert, so a refused stage leaves file as it was.
bool appendStage(std::vector<std::uint8_t>& file, const StageBytes& record, std::string& why) {
  const std::size_t count = file.size() / stageRecordBytes;
  if (file.size() % stageRecordBytes != 0) {
    why = "it ends inside a stage (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  // A stage added behind such a mark would never be read.
  for (std::size_t k = 0; k < count; ++k)
    if (file[k * stageRecordBytes] == 26) {
      why = "a Ctrl-Z ends its stages after stage " + std::to_string(k) + ", before the end of the file";
      return false;
    }
  if (count >= static_cast<std::size_t>(maxStages)) {
    why = "it holds " + std::to_string(count) + " stages, as many as the game reads";
    return false;
  }
  // This also refuses a record beginning with 26, which would itself end the file: its first cell
  // is below firstCode.
  if (std::string fault = stageRecordFault(record.data(), static_cast<int>(count) + 1); !fault.empty()) {
    why = fault;
    return false;
  }
  file.insert(file.end(), record.begin(), record.end());
  return true;
}
