// Stage setup: the stored stage into the live stage and back, the next stage, dark stages.
#include <gtest/gtest.h>

#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "test_support.h"

namespace {

// Checks the traffic between the stored stage tables and the live state in g. unpackStage copies a
// stored stage into g and storeStage writes the live one back, while nextStage moves g.stage on
// and prepares the picture set and the clock marks. Many tests leave odd values in g beforehand,
// to tell what a call overwrites from what it lets stand. Each board also has a row 10 of brick
// below the ten visible rows.
class StageSetup : public ::testing::Test {
 protected:
  TestMachine tm;
  void SetUp() override { makeTestPictures(); }
};

TEST_F(StageSetup, UnpackHidesTheKeyAndItemsRecordsPositionsAndKeepsTheLastOfAKind) {
  defineStage(3, {"mbbbbbbbbbbbbbbo",
                  "bbbbbbbbbbbbbbbb",
                  "bCbbbbbbbbbbbbbb",
                  "bbKbbbbbbbbbbbbb",
                  "bbbMbbbbbbbbbbbb",
                  "bbbb\\bbbbbbbbbbb",
                  "bbbbbcbbbbb%bbbb",
                  "bbbbbbgbbbbbbbbb",
                  "bbbb@bbNbbbbbbbm",
                  "aaaaiiiaaaaaaaaa"})
      .man(2, 8).fool(9, 8, -1, 1, 3).spider(4, 4, 1, -1).merlin(6, 6).wizard(7, 7).monkey(8, 1, -1, -1);
  // Set beforehand to show that finding a key on the board clears the flag.
  g.keyTaken = 1;
  g.stage = 3;
  unpackStage(3);
  EXPECT_EQ(g.board.at(0, 0), 'h');
  EXPECT_EQ(g.board.at(15, 8), 'h');
  // The scan goes column after column, so the key at (15, 8) comes after the one at (0, 0) and its
  // position is the one kept.
  EXPECT_EQ(g.keyX, 15) << "the key scanned last";
  EXPECT_EQ(g.keyY, 8);
  EXPECT_FALSE(g.keyTaken);
  const struct {
    int x, y;
    // Pointers to members let one loop compare each item with its own pair of position fields.
    std::int16_t GameState::*px, GameState::*py;
  } items[] = {{1, 2, &GameState::lightX, &GameState::lightY},
               {2, 3, &GameState::swordX, &GameState::swordY},
               {3, 4, &GameState::shoesX, &GameState::shoesY},
               {4, 5, &GameState::amuletX, &GameState::amuletY}};
  for (const auto& it : items) {
    EXPECT_EQ(g.board.at(it.x, it.y), 'h');
    EXPECT_EQ(g.*it.px, it.x);
    EXPECT_EQ(g.*it.py, it.y);
  }
  EXPECT_EQ(g.board.at(5, 6), 'b') << "the hidden door";
  EXPECT_EQ(g.board.at(11, 6), '%') << "the closed door stays";
  EXPECT_EQ(g.doorX, 11) << "the door scanned last";
  EXPECT_EQ(g.doorY, 6);
  // The boat's cell becomes empty on the live board, and its place is held in boatX and boatY.
  EXPECT_EQ(g.board.at(4, 8), 'b');
  EXPECT_EQ(g.boatX, 4);
  EXPECT_EQ(g.boatY, 8);
  EXPECT_EQ(g.clockX, 15);
  EXPECT_EQ(g.clockY, 0);
  EXPECT_EQ(g.board.at(6, 7), 'g');
  ASSERT_EQ(g.fireCount, 1);
  // 6 + 7 = 13 gives starting phase 3, so a fire never starts at phase 10.
  EXPECT_EQ(g.fires[1].phase, (6 + 7) % 10);
  ASSERT_EQ(g.waterCount, 3);
  // The lists count from 1, and the scan meets the water from left to right, in columns 4, 5 and
  // 6.
  EXPECT_EQ(g.waters[1].x, 4);
  EXPECT_EQ(g.waters[3].x, 6);
  ASSERT_EQ(g.flameCount, 1);
  EXPECT_EQ(g.flames[1].x, 7);
  // Row 10 is not part of the stored rows; its brick lets tests of the cell below work for row 9
  // too.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(g.board.at(x, 10), 'a');
  EXPECT_EQ(g.manX, 2);
  EXPECT_EQ(g.foolX, 9);
  EXPECT_EQ(g.foolDx, -1);
  EXPECT_EQ(g.spiderDy, -1);
  EXPECT_TRUE(g.spiderPresent);
  EXPECT_TRUE(g.merlinPresent);
  EXPECT_TRUE(g.wizardPresent);
  EXPECT_EQ(g.wizardX, 7);
  EXPECT_TRUE(g.monkeyPresent);
  EXPECT_EQ(g.monkeyDx, -1);
  EXPECT_EQ(g.tick, 0);
}

TEST_F(StageSetup, AStageWithoutOneKindKeepsTheOldPositionAndFlag) {
  defineStage(1, openRoom);
  g.keyTaken = 1;
  g.doorX = 7, g.doorY = 3;
  g.clockX = 9, g.clockY = 1;
  g.stage = 1;
  unpackStage(1);
  // With no key, door or clock on the board nothing writes these fields, so the values set above
  // survive. Code that reads them cannot take them as proof that the stage has such a thing.
  EXPECT_TRUE(g.keyTaken);
  EXPECT_EQ(g.doorX, 7);
  EXPECT_EQ(g.clockX, 9);
}

TEST_F(StageSetup, OnlyTheFirstTwentyOfEachKindAreListed) {
  defineStage(1, {"iiiiiiiiiiiiiiii",
                  "iiiiiiiiiiiiiiii",
                  "gggggggggggggggg",
                  "gggggggggggggggg",
                  "NNNNNNNNNNNNNNNN",
                  "NNNNNNNNNNNNNNNN",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "aaaaaaaaaaaaaaaa"});
  g.stage = 1;
  unpackStage(1);
  // There are 32 cells of each kind, but the lists stop at 20 and the counts stop with them.
  EXPECT_EQ(g.waterCount, 20);
  EXPECT_EQ(g.fireCount, 20);
  EXPECT_EQ(g.flameCount, 20);
  // scanned column after column: the twentieth is column 9, row 1
  EXPECT_EQ(g.waters[20].x, 9);
  EXPECT_EQ(g.waters[20].y, 1);
  // Each column holds two of a kind, so ten columns, 0 to 9, fill the list. The fires lie in rows
  // 2 and 3, which puts the twentieth at row 3.
  EXPECT_EQ(g.fires[20].x, 9);
  EXPECT_EQ(g.fires[20].y, 3);
  EXPECT_EQ(g.board.at(15, 1), 'i') << "the rest stay on the board";
  EXPECT_EQ(g.tick, 0);
}

TEST_F(StageSetup, StoringPutsTheBoatWhereItFloatsAndTakesTheLivePositions) {
  std::array<std::string_view, 10> rows = openRoom;
  rows[8] = "bb@bbbbbbbbbbbbb";
  rows[9] = "aaiiiaaaaaaaaaaa";
  defineStage(2, rows).man(1, 1).spider(3, 3);
  g.stage = 2;
  unpackStage(2);
  // From here on the live state differs from the stored stage, so the checks after storeStage can
  // tell copied values from old ones.
  g.boatX = 4;
  g.manX = 6, g.manY = 2;
  g.spiderPresent = 0;
  g.wizardX = 5;
  g.tick = 40;
  g.board.set(9, 9, 'f');
  storeStage(2);
  // The live board has no '@', so storing has to write it at the boat's present cell and leave the
  // starting cell empty.
  EXPECT_EQ(g.stageBoards[2].at(4, 8), '@');
  EXPECT_EQ(g.stageBoards[2].at(2, 8), 'b');
  EXPECT_EQ(g.stageBoards[2].at(9, 9), 'f');
  EXPECT_EQ(g.stageManX[2], 6);
  EXPECT_EQ(g.stageManY[2], 2);
  EXPECT_FALSE(g.stageSpiderPresent[2]);
  EXPECT_EQ(g.stageWizardX[2], 5);
  // Storing also sets the tick back, here from 40.
  EXPECT_EQ(g.tick, 0);
  // Loading again finds the boat at column 4, which shows that the position survives the round
  // trip.
  unpackStage(2);
  EXPECT_EQ(g.boatX, 4);
}

TEST_F(StageSetup, NextStageWrapsAfterTheLastAndSetsMarksGoldAndSet) {
  // With seven stages defined, the step after stage 7 goes to stage 1. Each stage has its own time
  // limit, so marks left from the stage before would be noticed.
  for (int s = 1; s <= 7; ++s) defineStage(s, openRoom).time(100 + s);
  g.stage = 5;  // story 2 as the story menu leaves it
  g.gold = 3;
  g.stageSolved = 1;
  const struct {
    // Five stages share a picture set: stages 1 to 5 use set 1, while 6 and 7 use set 2.
    int stage, set;
  } expected[] = {{6, 2}, {7, 2}, {1, 1}, {2, 1}};
  for (const auto& e : expected) {
    nextStage();
    EXPECT_EQ(g.stage, e.stage);
    EXPECT_EQ(g.pictureSet, e.set);
    EXPECT_FALSE(g.stageSolved);
    // The quarter is rounded down before it is multiplied. A limit of 106 gives 26, so the marks
    // are 26, 52 and 78, not 79.
    int quarter = (100 + e.stage) / 4;
    EXPECT_EQ(g.clockMark1, quarter);
    EXPECT_EQ(g.clockMark2, 2 * quarter);
    EXPECT_EQ(g.clockMark3, 3 * quarter);
    EXPECT_EQ(g.goldAtStageStart, 3);
  }
}

TEST_F(StageSetup, ADarkStageDarkensItsSetForTheRestOfTheRunUnlessTheLightIsCarried) {
  for (int s = 1; s <= 3; ++s) defineStage(s, openRoom);
  g.stageDark[2] = 1;
  g.lightTaken = 1;
  g.stage = 1;
  nextStage();
  for (int c = 'J'; c <= 'j'; ++c) EXPECT_EQ(*pictures.find(1, c), testPicture(1, c)) << "the light is carried";
  g.lightTaken = 0;
  // Going back to stage 1 makes the next call enter the dark stage 2 again, this time without the
  // light.
  g.stage = 1;
  nextStage();
  // The darkened codes are these eight letters and the whole range 'J' to 'j'; the other codes
  // keep their pictures.
  std::string dark = "lmnsuvAB";
  for (int c = 'J'; c <= 'j'; ++c) dark += static_cast<char>(c);
  for (int c = firstCode; c <= lastCode; ++c) {
    bool darkened = dark.find(static_cast<char>(c)) != std::string::npos;
    // A darkened code shows the 'd' picture of the same set.
    EXPECT_EQ(*pictures.find(1, c), testPicture(1, darkened ? 'd' : c)) << static_cast<char>(c);
    EXPECT_EQ(*pictures.find(2, c), testPicture(2, c)) << "only the stage's own set";
  }
  // This moves on to stage 3, which is not dark, yet the pictures are not restored.
  nextStage();  // a light stage of the same set stays dark
  EXPECT_EQ(*pictures.find(1, 'i'), testPicture(1, 'd'));
}

TEST_F(StageSetup, ClearAndDrawBoard) {
  defineStage(1, openRoom);
  showStage(1);
  // Changed after showStage has drawn, so the 'f' can reach the screen only through drawBoard.
  g.board.set(2, 3, 'f');
  g.fireCount = g.waterCount = g.flameCount = 4;
  drawBoard();
  EXPECT_TRUE(cellShows(2, 3, 'f'));
  EXPECT_TRUE(cellShows(15, 9, 'a'));
  clearBoard();
  EXPECT_EQ(g.fireCount + g.waterCount + g.flameCount, 0);
  drawBoard();
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 10; ++y) ASSERT_TRUE(cellShows(x, y, 'b'));
  // Clearing empties the visible rows but must leave the brick row under them.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(g.board.at(x, 10), 'a');
}

TEST_F(StageSetup, AStoreIndexOutsideTheTablesChangesNothing) {
  defineStage(1, openRoom);
  GameState before = g;
  // 0 and 51 lie just outside the valid stage numbers 1 to 50, and -3 covers a negative index.
  unpackStage(0);
  unpackStage(51);
  storeStage(-3);
  storeStage(51);
  EXPECT_EQ(g.board, before.board);
  EXPECT_EQ(g.stageBoards, before.stageBoards);
}

}  // namespace
