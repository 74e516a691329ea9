/*
 * Gathers the whole dump in one string before any file is touched: stateDumpJson walks the global
 * state g, first the per-stage tables, then the live stage, then the game-wide values, and appends
 * each to a Writer. The helpers start a member with name(), which places the comma, and follow it
 * with exactly one value; a name without a value, or the reverse, would break the JSON. Members
 * come out in the order of the calls, so moving a call shows up as a difference between dumps.
 */
#include "common/dump.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/output_file.h"
#include "data/state.h"
#include "machine/machine.h"

namespace {

// Writes one object member a line, boards and lists each on one line, for readable diffs.
class Writer {
 public:
  std::string out;

  void open() { out += "{\n"; }
  void close() { out += "\n}\n"; }

  // The comma goes in front of every member but the first, so no caller has to know whether
  // another member follows. The name is written unescaped and must hold no quote or backslash.
  void name(const char* n) {
    if (!first_) out += ",\n";
    first_ = false;
    out += "  \"";
    out += n;
    out += "\": ";
  }
  void number(long v) { out += std::to_string(v); }

  // A board as 11 strings, row 0 first, each the row's cells from column 0 to 15.
  void board(const Board& b) {
    out += '[';
    for (int y = 0; y < boardHeight; ++y) {
      if (y) out += ", ";
      out += '"';
      for (int x = 0; x < boardColumns; ++x) character(b.at(x, y));
      out += '"';
    }
    out += ']';
  }

  void value(const Board& b) { board(b); }
  void value(std::int16_t v) { number(v); }
  // Goes through number(), so a byte prints as digits and not as a character.
  void value(std::uint8_t v) { number(v); }

 private:
  // Cleared by the first name() and never set again, so one Writer serves one object.
  bool first_ = true;

  void character(std::uint8_t c) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      // The escape takes six characters and the closing zero, which fit in eight.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    }
  }
};

// The clamp keeps perStage inside its tables even when the count in g is out of range; a count of
// 0 or less gives empty lists.
int storedStages() { return std::clamp<int>(g.stageCount, 0, maxStages); }

// Stages count from 1, so table[1] becomes the first element of the JSON array, and index 0 is not
// written.
template <typename T>
void perStage(Writer& w, const char* name, const PerStage<T>& table) {
  w.name(name);
  w.out += '[';
  for (int s = 1; s <= storedStages(); ++s) {
    if (s > 1) w.out += ", ";
    w.value(table[s]);
  }
  w.out += ']';
}

template <typename T>
void scalar(Writer& w, const char* name, T v) {
  w.name(name);
  w.value(v);
}

// Entries count from 1 as well, and `each` writes only the fields between the inner brackets: two
// spots come out as [[3, 5], [4, 5]]. The count is clamped here but dumped unclamped as its own
// member, so a bad count still shows.
template <typename Entry, typename Each>
void list(Writer& w, const char* name, const std::array<Entry, maxListed + 1>& entries,
          int count, Each each) {
  w.name(name);
  w.out += '[';
  for (int i = 1; i <= std::clamp(count, 0, maxListed); ++i) {
    if (i > 1) w.out += ", ";
    w.out += '[';
    each(entries[i]);
    w.out += ']';
  }
  w.out += ']';
}

// Milliseconds with up to three decimals, worked out in integers: 1234500 microseconds give 1234
// and a rest of 500, so ".500" loses its zeros and the value reads 1234.5. A rest of 0 skips the
// block, and any other rest has a nonzero digit where the stripping stops.
void vtime(Writer& w) {
  w.name("vtimeMs");
  std::int64_t us = virtualMicros();
  w.out += std::to_string(us / 1000);
  if (int frac = static_cast<int>(us % 1000)) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", frac);
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    w.out += f;
  }
}

}  // namespace

// The field's own name becomes the member's name, so renaming a field in g renames it in the dump
// too.
#define KV_STAGE(n) perStage(w, #n, g.n)
#define KV_VALUE(n) scalar(w, #n, g.n)

std::string stateDumpJson() {
  Writer w;
  w.out.reserve(64 * 1024);
  w.open();

  // the stage store
  KV_STAGE(stageBoards);
  KV_STAGE(stageDark);
  KV_STAGE(stageTime);
  KV_STAGE(stageManX);
  KV_STAGE(stageManY);
  KV_STAGE(stageFoolX);
  KV_STAGE(stageFoolY);
  KV_STAGE(stageFoolDx);
  KV_STAGE(stageFoolDy);
  KV_STAGE(foolActivity);
  KV_STAGE(stageSpiderX);
  KV_STAGE(stageSpiderY);
  KV_STAGE(stageSpiderDx);
  KV_STAGE(stageSpiderDy);
  KV_STAGE(spiderActivity);
  KV_STAGE(stageSpiderPresent);
  KV_STAGE(stageMerlinX);
  KV_STAGE(stageMerlinY);
  KV_STAGE(stageMerlinDx);
  KV_STAGE(stageMerlinDy);
  KV_STAGE(merlinActivity);
  KV_STAGE(stageMerlinPresent);
  KV_STAGE(stageWizardX);
  KV_STAGE(stageWizardY);
  KV_STAGE(wizardActivity);
  KV_STAGE(stageWizardPresent);
  KV_STAGE(stageMonkeyX);
  KV_STAGE(stageMonkeyY);
  KV_STAGE(stageMonkeyDx);
  KV_STAGE(stageMonkeyDy);
  KV_STAGE(monkeyActivity);
  KV_STAGE(stageMonkeyPresent);

  // the live stage
  KV_VALUE(board);
  KV_VALUE(manX);
  KV_VALUE(manY);
  KV_VALUE(manFacingRight);
  KV_VALUE(manFrame);
  KV_VALUE(manClimbing);
  KV_VALUE(foolX);
  KV_VALUE(foolY);
  KV_VALUE(foolDx);
  KV_VALUE(foolDy);
  KV_VALUE(foolClimbing);
  KV_VALUE(foolPresent);
  KV_VALUE(spiderX);
  KV_VALUE(spiderY);
  KV_VALUE(spiderDx);
  KV_VALUE(spiderDy);
  KV_VALUE(spiderClimbing);
  KV_VALUE(spiderPresent);
  KV_VALUE(spiderDelay);
  KV_VALUE(merlinX);
  KV_VALUE(merlinY);
  KV_VALUE(merlinDx);
  KV_VALUE(merlinDy);
  KV_VALUE(merlinClimbing);
  KV_VALUE(merlinPresent);
  KV_VALUE(wizardX);
  KV_VALUE(wizardY);
  KV_VALUE(wizardDx);
  KV_VALUE(wizardDy);
  KV_VALUE(wizardClimbing);
  KV_VALUE(wizardPresent);
  KV_VALUE(fireballX);
  KV_VALUE(fireballY);
  KV_VALUE(fireballDx);
  KV_VALUE(fireballDy);
  KV_VALUE(fireballActive);
  KV_VALUE(monkeyX);
  KV_VALUE(monkeyY);
  KV_VALUE(monkeyDx);
  KV_VALUE(monkeyDy);
  KV_VALUE(monkeyClimbing);
  KV_VALUE(monkeyPresent);
  KV_VALUE(boatX);
  KV_VALUE(boatY);
  KV_VALUE(boatDx);
  KV_VALUE(doorX);
  KV_VALUE(doorY);
  KV_VALUE(keyX);
  KV_VALUE(keyY);
  KV_VALUE(lightX);
  KV_VALUE(lightY);
  KV_VALUE(swordX);
  KV_VALUE(swordY);
  KV_VALUE(shoesX);
  KV_VALUE(shoesY);
  KV_VALUE(amuletX);
  KV_VALUE(amuletY);
  KV_VALUE(clockX);
  KV_VALUE(clockY);
  list(w, "fires", g.fires, g.fireCount, [&](const Fire& f) {
    w.out += std::to_string(f.x) + ", " + std::to_string(f.y) + ", " + std::to_string(f.phase);
  });
  KV_VALUE(fireCount);
  list(w, "waters", g.waters, g.waterCount,
       [&](const Spot& s) { w.out += std::to_string(s.x) + ", " + std::to_string(s.y); });
  KV_VALUE(waterCount);
  list(w, "flames", g.flames, g.flameCount,
       [&](const Spot& s) { w.out += std::to_string(s.x) + ", " + std::to_string(s.y); });
  KV_VALUE(flameCount);
  KV_VALUE(tick);
  KV_VALUE(clockMark1);
  KV_VALUE(clockMark2);
  KV_VALUE(clockMark3);
  KV_VALUE(keyTaken);
  KV_VALUE(stageSolved);
  KV_VALUE(manDied);

  // the game-wide state
  KV_VALUE(stage);
  KV_VALUE(stageCount);
  KV_VALUE(pictureSet);
  KV_VALUE(gold);
  KV_VALUE(goldAtStageStart);
  KV_VALUE(lightTaken);
  KV_VALUE(swordTaken);
  KV_VALUE(shoesTaken);
  KV_VALUE(amuletTaken);
  KV_VALUE(tickDelay);
  KV_VALUE(gameOver);
  KV_VALUE(quitProgram);

  vtime(w);
  w.close();
  // The string is a member of w and not a local variable, so without the move it would be copied.
  return std::move(w.out);
}

#undef KV_STAGE
#undef KV_VALUE

bool writeStateDump(const std::string& file, std::string& error) {
  return writeOutputFile(file, stateDumpJson(), error);
}
