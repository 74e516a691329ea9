/*
 * Moves the stage store in `g` to and from the stage file, in records of 192 bytes. loadStages
 * fills a buffer with one record and has decodeStage spread it over the per-stage tables;
 * saveStages goes the other way through encodeStage. Both translators use the same offsets, so a
 * change to one needs the same change in the other and in the field table of stage_source.cpp.
 * Stages count from 1, and stageCount tells how much of the store is in use.
 */
#include "data/stagefile.h"

#include "data/state.h"
#include "machine/files.h"

namespace {

const char* const stageFileName = "boards";

// For directions: 255 becomes -1, the step left or up. Positions do not pass through here and stay
// 0..255.
std::int16_t signedByte(std::uint8_t b) { return static_cast<std::int8_t>(b); }
// Keeps the low eight bits: -1 becomes 255, which signedByte turns back into -1, while 300 would
// become 44.
std::uint8_t lowByte(int v) { return static_cast<std::uint8_t>(v & 0xff); }

// An empty store still offers one stage to play and to build on in the editor.
void clearedStage(int s) {
  for (int x = 0; x < boardColumns; ++x)
    for (int y = 0; y < boardHeight; ++y) g.stageBoards[s].set(x, y, y == boardRows ? 'a' : 'b');
  g.stageDark[s] = 0;
  g.stageTime[s] = 0;
  g.stageManX[s] = g.stageManY[s] = 0;
  g.stageFoolX[s] = g.stageFoolY[s] = 0;
  // 1 is the step to the right and down.
  g.stageFoolDx[s] = g.stageFoolDy[s] = 1;
  g.stageSpiderX[s] = g.stageSpiderY[s] = 0;
  g.stageSpiderDx[s] = g.stageSpiderDy[s] = 1;
  g.stageMerlinX[s] = g.stageMerlinY[s] = 0;
  g.stageMerlinDx[s] = g.stageMerlinDy[s] = 1;
  g.stageWizardX[s] = g.stageWizardY[s] = 0;
  g.stageMonkeyX[s] = g.stageMonkeyY[s] = 0;
  g.stageMonkeyDx[s] = g.stageMonkeyDy[s] = 1;
  g.foolActivity[s] = g.spiderActivity[s] = g.merlinActivity[s] = 0;
  g.wizardActivity[s] = g.monkeyActivity[s] = 0;
  g.stageSpiderPresent[s] = g.stageMerlinPresent[s] = 0;
  g.stageWizardPresent[s] = g.stageMonkeyPresent[s] = 0;
}

}  // namespace

void decodeStage(int s, const std::uint8_t in[stageRecordBytes]) {
  Board& b = g.stageBoards[s];
  for (int x = 0; x < boardColumns; ++x) {
    // The file has 10 cells a column, Board has 11: cell (1, 0) is byte 10 here and element 11
    // there.
    for (int y = 0; y < boardRows; ++y) b.set(x, y, in[x * boardRows + y]);
    // The sentinel row is not in the file, so it is put back for each column.
    b.set(x, boardRows, 'a');
  }
  // The cells take bytes 0..159; p[0]..p[31] are the 32 bytes left.
  const std::uint8_t* p = in + 160;
  // Any byte but 'D' counts as not dark, and below any byte but '@' as absent; encodeStage then
  // writes such a byte as 'L' or '?'.
  g.stageDark[s] = p[0] == 'D';
  g.stageManX[s] = p[1];
  g.stageManY[s] = p[2];
  g.stageFoolX[s] = p[3];
  g.stageFoolY[s] = p[4];
  g.stageFoolDx[s] = signedByte(p[5]);
  g.stageFoolDy[s] = signedByte(p[6]);
  g.foolActivity[s] = p[7];
  g.stageSpiderX[s] = p[8];
  g.stageSpiderY[s] = p[9];
  g.stageSpiderDx[s] = signedByte(p[10]);
  g.stageSpiderDy[s] = signedByte(p[11]);
  g.spiderActivity[s] = p[12];
  g.stageSpiderPresent[s] = p[13] == '@';
  g.stageMerlinX[s] = p[14];
  g.stageMerlinY[s] = p[15];
  g.stageMerlinDx[s] = signedByte(p[16]);
  g.stageMerlinDy[s] = signedByte(p[17]);
  g.merlinActivity[s] = p[18];
  g.stageMerlinPresent[s] = p[19] == '@';
  g.stageWizardX[s] = p[20];
  g.stageWizardY[s] = p[21];
  g.wizardActivity[s] = p[22];
  g.stageWizardPresent[s] = p[23] == '@';
  g.stageMonkeyX[s] = p[24];
  g.stageMonkeyY[s] = p[25];
  g.stageMonkeyDx[s] = signedByte(p[26]);
  g.stageMonkeyDy[s] = signedByte(p[27]);
  g.monkeyActivity[s] = p[28];
  g.stageMonkeyPresent[s] = p[29] == '@';
  // high * 256 + low in 16-bit arithmetic: a high byte of 128 or more reads as negative.
  g.stageTime[s] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[30] * 256 + p[31]));
}

void encodeStage(int s, std::uint8_t out[stageRecordBytes]) {
  const Board& b = g.stageBoards[s];
  for (int x = 0; x < boardColumns; ++x)
    for (int y = 0; y < boardRows; ++y) out[x * boardRows + y] = b.at(x, y);
  std::uint8_t* p = out + 160;
  // Any nonzero flag counts as present.
  auto mark = [](std::uint8_t present) -> std::uint8_t { return present ? '@' : '?'; };
  p[0] = g.stageDark[s] ? 'D' : 'L';
  p[1] = lowByte(g.stageManX[s]);
  p[2] = lowByte(g.stageManY[s]);
  p[3] = lowByte(g.stageFoolX[s]);
  p[4] = lowByte(g.stageFoolY[s]);
  p[5] = lowByte(g.stageFoolDx[s]);
  p[6] = lowByte(g.stageFoolDy[s]);
  p[7] = lowByte(g.foolActivity[s]);
  p[8] = lowByte(g.stageSpiderX[s]);
  p[9] = lowByte(g.stageSpiderY[s]);
  p[10] = lowByte(g.stageSpiderDx[s]);
  p[11] = lowByte(g.stageSpiderDy[s]);
  p[12] = lowByte(g.spiderActivity[s]);
  p[13] = mark(g.stageSpiderPresent[s]);
  p[14] = lowByte(g.stageMerlinX[s]);
  p[15] = lowByte(g.stageMerlinY[s]);
  p[16] = lowByte(g.stageMerlinDx[s]);
  p[17] = lowByte(g.stageMerlinDy[s]);
  p[18] = lowByte(g.merlinActivity[s]);
  p[19] = mark(g.stageMerlinPresent[s]);
  p[20] = lowByte(g.stageWizardX[s]);
  p[21] = lowByte(g.stageWizardY[s]);
  p[22] = lowByte(g.wizardActivity[s]);
  p[23] = mark(g.stageWizardPresent[s]);
  p[24] = lowByte(g.stageMonkeyX[s]);
  p[25] = lowByte(g.stageMonkeyY[s]);
  p[26] = lowByte(g.stageMonkeyDx[s]);
  p[27] = lowByte(g.stageMonkeyDy[s]);
  p[28] = lowByte(g.monkeyActivity[s]);
  p[29] = mark(g.stageMonkeyPresent[s]);
  // div and mod truncate toward zero, so a negative limit does not come back as itself.
  p[30] = lowByte(g.stageTime[s] / 256);
  // A limit of 300 gives 1 and 44.
  p[31] = lowByte(g.stageTime[s] % 256);
}

void loadStages() {
  TextFile file;
  file.openRead(stageFileName);
  std::uint8_t record[stageRecordBytes];
  int n = 0;
  // Records beyond the store's fifty are left unread.
  while (n < maxStages && !file.atEnd()) {
    // The end of the file is not tested inside a record, so a short last record still becomes a
    // stage.
    for (auto& byte : record) byte = file.readChar();
    decodeStage(++n, record);
  }
  file.close();
  // With no record read, stage 1 is built here, so stageCount is at least 1.
  if (n == 0) clearedStage(++n);
  // Stages above n keep what the store held before; only stageCount marks them as unused.
  g.stageCount = static_cast<std::int16_t>(n);
}

void saveStages() {
  TextFile file;
  file.create(stageFileName);
  std::uint8_t record[stageRecordBytes];
  // The second condition keeps s inside the tables, whose last element is 50.
  for (int s = 1; s <= g.stageCount && s <= maxStages; ++s) {
    encodeStage(s, record);
    for (std::uint8_t byte : record) file.writeChar(byte);
  }
  file.close();
}
