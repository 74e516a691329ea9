/*
 * Converts stages between raw file bytes, StageRecord values and readable text. splitStageFile and
 * joinStageFile go between bytes and records; writeStageSource, writeStageTail and
 * parseStageSource go between records and text. The actors table drives both the writer and the
 * parser, so one entry sets the word order and the byte offsets for the two directions. A byte
 * that has no word of its own is written as a number, so unusual values survive the trip through
 * text.
 */
#include "data/stage_source.h"

#include <algorithm>

#include "data/picture_source.h"
#include "data/state.h"
#include "data/source_text.h"

namespace {

// The board fills bytes 0..159, 16 columns of 10 cells, so the first field after it stands at 160.
constexpr int darkAt = 160;
// A bar is code 124, above the 122 a row may hold as a plain character, so a bar between the outer
// two is refused; a cell with that code is written {124}.
constexpr char frame = '|';
constexpr std::uint8_t ctrlZ = 26;

// Offsets of the fields after the board, in file order.
struct ActorField {
  const char* name;
  int at;         // offset of the column
  bool directions;
  bool activity;
  bool presence;  // presence is written before the position in the source
};
// The order must match entries 1..6 of fieldNames, because the parser picks the actor by that
// index. The offsets leave no gaps: the fool has its position at 163 and 164, directions at 165
// and 166 and activity at 167, and the spider starts at 168.
constexpr ActorField actors[] = {
    {"man", 161, false, false, false},  {"fool", 163, true, true, false},
    {"spider", 168, true, true, true},  {"merlin", 174, true, true, true},
    {"wizard", 180, false, true, true}, {"monkey", 184, true, true, true},
};
constexpr int timeAt = 190;

// In the record the presence byte comes last, after whichever optional fields the actor has: for
// the spider 168 + 2 + 2 + 1 = 173, for the wizard, which has no directions, 180 + 2 + 1 = 183.
int presenceOffset(const ActorField& a) {
  return a.at + 2 + (a.directions ? 2 : 0) + (a.activity ? 1 : 0);
}

// The inverse of wordByte. With 1 as "right" and 255 as "left", a byte of 7 comes out as "7" and
// is not forced to one of the two words.
std::string byteWord(std::uint8_t b, std::uint8_t one, const char* oneWord, std::uint8_t other,
                     const char* otherWord) {
  if (b == one) return oneWord;
  if (b == other) return otherWord;
  return std::to_string(b);
}

// Takes either word or a plain number, so "left" and "255" give the same byte. When it returns
// false, `out` has not been assigned.
bool wordByte(const std::string& w, std::uint8_t one, const char* oneWord, std::uint8_t other,
              const char* otherWord, std::uint8_t& out) {
  int v;
  if (w == oneWord) out = one;
  else if (w == otherWord) out = other;
  else if (parseNumber(w, 0, 255, v)) out = static_cast<std::uint8_t>(v);
  else return false;
  return true;
}

// The position is the field's meaning in parseStageSource: 0 is dark, 1..6 are the actors, 7 is
// time. "cut" must stay last, since the check for missing fields leaves out the last entry.
const char* const fieldNames[] = {"dark", "man", "fool", "spider", "merlin", "wizard", "monkey", "time", "cut"};
constexpr int fieldCount = 9;

}  // namespace

std::string writeStageSource(const StageRecord& r, int number) {
  const auto& b = r.bytes;
  std::string out = "stage " + std::to_string(number) + "\n";
  for (int y = 0; y < boardRows; ++y) {
    out += frame;
    for (int x = 0; x < boardColumns; ++x) {
      // Records store ten cells a column, unlike Board, which stores eleven; cell (3, 4) is byte
      // 34 here.
      const std::uint8_t c = b[x * boardRows + y];
      // The range stops at 122 because 123 is the '{' that opens a numbered cell; a plain one
      // would be read back as the start of {N}.
      if (c >= 32 && c <= 122) out += static_cast<char>(c);
      else out += "{" + std::to_string(c) + "}";
    }
    out += frame;
    out += '\n';
  }
  out += "dark " + byteWord(b[darkAt], 'D', "yes", 'L', "no") + "\n";
  for (const ActorField& a : actors) {
    out += a.name;
    if (a.presence) out += " " + byteWord(b[presenceOffset(a)], '@', "present", '?', "absent");
    out += " " + std::to_string(b[a.at]) + " " + std::to_string(b[a.at + 1]);
    if (a.directions) {
      out += " " + byteWord(b[a.at + 2], 1, "right", 255, "left");
      out += " " + byteWord(b[a.at + 3], 1, "down", 255, "up");
    }
    if (a.activity) out += " every " + std::to_string(b[a.at + (a.directions ? 4 : 2)]);
    out += "\n";
  }
  // The high byte comes first: bytes 11 and 184 give 11 * 256 + 184 = 3000.
  out += "time " + std::to_string(b[timeAt] * 256 + b[timeAt + 1]) + "\n";
  // All 192 bytes have been written above even for a cut record; this line alone tells
  // joinStageFile how many of them belong in the file.
  if (r.length < stageRecordBytes) out += "cut " + std::to_string(r.length) + "\n";
  return out;
}

std::string writeStageTail(const std::vector<std::uint8_t>& tail) {
  std::string out;
  // 32 bytes a line: a tail of 70 bytes becomes lines of 32, 32 and 6, and an empty tail gives no
  // line.
  for (std::size_t i = 0; i < tail.size(); i += 32)
    out += "tail " + hexString(std::vector<std::uint8_t>(
                         tail.begin() + static_cast<long>(i),
                         tail.begin() + static_cast<long>(std::min(tail.size(), i + 32)))) +
           "\n";
  return out;
}

namespace {

void parseRow(SourceLines& in, int y, StageRecord& r) {
  const std::string& l = in.line();
  if (l.size() < 2 || l.front() != frame || l.back() != frame)
    in.fail("row " + std::to_string(y) + " must stand between bars: |16 cell codes|");
  int x = 0;
  for (std::size_t i = 1; i + 1 < l.size(); ++i) {
    // The cast keeps bytes above 127 positive where char is signed, so the error below names 200
    // and not -56.
    int code = static_cast<std::uint8_t>(l[i]);
    if (l[i] == '{') {
      const std::size_t close = l.find('}', i);
      if (close == std::string::npos || close + 1 >= l.size() ||
          !parseNumber(l.substr(i + 1, close - i - 1), 0, 255, code))
        in.fail("column " + std::to_string(x) + ": {N} needs a byte 0..255 and its closing }");
      // Moves to the closing brace, so the whole {N} counts as one cell.
      i = close;
    } else if (code < 32 || code > 122) {
      in.fail("column " + std::to_string(x) + ": character " + std::to_string(code) +
              " is no cell code (write it as {" + std::to_string(code) + "})");
    }
    // This must come before the store: column 16 would land on byte 160 + y and overwrite the
    // fields after the board.
    if (x >= boardColumns) in.fail("row " + std::to_string(y) + " has more than 16 cells");
    r.bytes[x * boardRows + y] = static_cast<std::uint8_t>(code);
    ++x;
  }
  if (x != boardColumns)
    in.fail("row " + std::to_string(y) + " has " + std::to_string(x) + " cells, not 16");
}

void parseActor(SourceLines& in, const ActorField& a, const std::vector<std::string>& w,
                StageRecord& r) {
  std::string form = std::string(a.name) + (a.presence ? " present|absent" : "") + " X Y" +
                     (a.directions ? " right|left down|up" : "") + (a.activity ? " every N" : "");
  const std::size_t want = 3 + (a.presence ? 1 : 0) + (a.directions ? 2 : 0) + (a.activity ? 2 : 0);
  if (w.size() != want) in.fail("expected  " + form);
  std::size_t i = 1;
  auto& b = r.bytes;
  if (a.presence && !wordByte(w[i++], '@', "present", '?', "absent", b[presenceOffset(a)]))
    in.fail("presence must be present, absent or a byte 0..255: " + form);
  int v;
  for (int k = 0; k < 2; ++k) {
    if (!parseNumber(w[i++], 0, 255, v)) in.fail("the position needs two numbers 0..255: " + form);
    b[a.at + k] = static_cast<std::uint8_t>(v);
  }
  if (a.directions) {
    if (!wordByte(w[i++], 1, "right", 255, "left", b[a.at + 2]))
      in.fail("horizontal direction must be right, left or a byte 0..255: " + form);
    if (!wordByte(w[i++], 1, "down", 255, "up", b[a.at + 3]))
      in.fail("vertical direction must be down, up or a byte 0..255: " + form);
  }
  if (a.activity) {
    // The || evaluates left to right, so the first i++ takes the word "every" and the second the
    // number after it.
    if (w[i++] != "every" || !parseNumber(w[i++], 0, 255, v))
      in.fail("the activity is  every N  with N 0..255 ticks: " + form);
    b[a.at + (a.directions ? 4 : 2)] = static_cast<std::uint8_t>(v);
  }
}

}  // namespace

// `more` says that the current line is still to be handled. The field loop stops on a "stage" or
// "tail" line without consuming it, and the outer loop then starts from that same line.
StageSource parseStageSource(const std::string& text, const std::string& fileName, int firstNumber) {
  SourceLines in(text, fileName);
  StageSource out;
  bool more = in.nextContent();
  while (more) {
    const std::vector<std::string> head = splitWords(in.line());
    if (head.size() >= 1 && head[0] == "tail") break;
    // With firstNumber 11 and two stages already read, the next heading must be "stage 13".
    const int expected = firstNumber + static_cast<int>(out.stages.size());
    int n;
    if (head.size() != 2 || head[0] != "stage" || !parseNumber(head[1], 1, 99999, n))
      in.fail("expected  stage N");
    if (n != expected)
      in.fail("stage " + std::to_string(n) + " stands where stage " + std::to_string(expected) +
              " belongs (stages are numbered on across the files in pack order)");
    StageRecord r;
    r.file = fileName;
    r.line = in.number();
    for (int y = 0; y < boardRows; ++y) {
      if (!in.nextContent()) in.fail(r.line, "stage " + std::to_string(n) + " ends before its 10 rows");
      parseRow(in, y, r);
    }
    // Holds the line on which each field was given; 0 means not yet seen. Fields may therefore
    // come in any order, but each only once.
    std::array<int, fieldCount> seenAt{};
    while ((more = in.nextContent())) {
      const std::vector<std::string> w = splitWords(in.line());
      int f = 0;
      while (f < fieldCount && w[0] != fieldNames[f]) ++f;
      if (f == fieldCount) {
        if (w[0] == "stage" || w[0] == "tail") break;
        in.fail("unknown field \"" + w[0] + "\"");
      }
      if (seenAt[f])
        in.fail(std::string(fieldNames[f]) + " given twice (first on line " +
                std::to_string(seenAt[f]) + ")");
      seenAt[f] = in.number();
      int v;
      if (f == 0) {
        if (w.size() != 2 || !wordByte(w[1], 'D', "yes", 'L', "no", r.bytes[darkAt]))
          in.fail("expected  dark yes|no");
      } else if (f <= 6) {
        parseActor(in, actors[f - 1], w, r);
      } else if (f == 7) {
        if (w.size() != 2 || !parseNumber(w[1], 0, 65535, v))
          in.fail("expected  time N  with N 0..65535 ticks");
        r.bytes[timeAt] = static_cast<std::uint8_t>(v >> 8);
        r.bytes[timeAt + 1] = static_cast<std::uint8_t>(v & 255);
      } else {
        if (w.size() != 2 || !parseNumber(w[1], 1, stageRecordBytes - 1, v))
          in.fail("expected  cut N  with N 1..191 bytes of the record in the file");
        r.length = v;
      }
    }
    std::string missing;
    for (int f = 0; f + 1 < fieldCount; ++f)
      if (!seenAt[f]) missing += std::string(missing.empty() ? "" : ", ") + fieldNames[f];
    // A missing field has no line of its own, so the error points to the stage's heading.
    if (!missing.empty()) in.fail(r.line, "stage " + std::to_string(n) + " lacks " + missing);
    // Only the first byte of a record matters here, as in splitStageFile: a 26 in any other cell
    // is ordinary data.
    if (r.bytes[0] == ctrlZ)
      in.fail(r.line + 1, "the top left cell cannot be {26}: the game takes it for the end of the file");
    out.stages.push_back(r);
  }
  if (more) {  // tail lines end the file
    out.tailFile = fileName;
    out.tailLine = in.number();
    do {
      const std::string& l = in.line();
      if (l.compare(0, 5, "tail ") != 0) in.fail("only tail lines may follow the tail");
      if (!parseHex(l.substr(5), out.tail)) in.fail("tail needs hex pairs (00..ff)");
    } while (in.nextContent());
    // After the last stage the game reads, a tail may hold anything.
    const bool afterTheLast = firstNumber - 1 + static_cast<int>(out.stages.size()) >= maxStages;
    // With firstNumber 41 and ten stages, 40 + 10 reaches maxStages, and the first tail byte is
    // then free.
    if (out.tail.empty() || (out.tail[0] != ctrlZ && !afterTheLast))
      in.fail(out.tailLine, "a tail must begin with 1a (Ctrl-Z), or the game would read it as a stage");
  }
  return out;
}

StageSource splitStageFile(const std::vector<std::uint8_t>& bytes) {
  StageSource out;
  std::size_t pos = 0;
  // A Ctrl-Z counts only at a record boundary, and it stays as the first byte of the tail. An
  // empty file gives neither stages nor tail.
  while (pos < bytes.size() && bytes[pos] != ctrlZ) {
    StageRecord r;
    r.bytes.fill(ctrlZ);  // what the game reads past the end
    // A file of 400 bytes gives lengths 192, 192 and 16. The length is at least 1, so the loop
    // moves on, and a short record uses up the file and leaves the tail empty.
    r.length = static_cast<int>(std::min<std::size_t>(stageRecordBytes, bytes.size() - pos));
    std::copy_n(bytes.begin() + static_cast<long>(pos), r.length, r.bytes.begin());
    pos += static_cast<std::size_t>(r.length);
    out.stages.push_back(r);
  }
  out.tail.assign(bytes.begin() + static_cast<long>(pos), bytes.end());
  return out;
}

std::vector<std::uint8_t> joinStageFile(const StageSource& source) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < source.stages.size(); ++i) {
    const StageRecord& r = source.stages[i];
    // Bytes written after a short record would be read as the rest of it, and every later stage
    // would shift. Results of splitStageFile always pass this check.
    if (r.length < stageRecordBytes && (i + 1 < source.stages.size() || !source.tail.empty()))
      throw SourceError(r.file, r.line,
                        "only the last stage of the file may be cut, and then without a tail");
    out.insert(out.end(), r.bytes.begin(), r.bytes.begin() + r.length);
  }
  out.insert(out.end(), source.tail.begin(), source.tail.end());
  return out;
}
