// A stage passed on as text: its 192 bytes in base64url (no padding), the text a link carries
// after "#stage=" and the data tool prints and reads. And the check that a stage record is one
// the game can play: every cell a code with a picture, the man starting on the board.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/stagefile.h"

using StageBytes = std::array<std::uint8_t, stageRecordBytes>;

// The record as 256 characters of base64url.
std::string stageLinkText(const StageBytes& record);

// The record from a link's text: the bare text, "stage=TEXT", or a whole address with
// "#stage=TEXT" in it; blanks and line ends around it are left out. False with the reason (a
// phrase) when it is no stage's text.
bool stageFromLinkText(std::string_view text, StageBytes& record, std::string& why);

// The first fault of stage `number`'s record that keeps the game from playing it ("stage 3, cell
// (4, 7): code 0 has no picture", "stage 3: the man starts at (20, 1), off the board"); "" when
// it has none.
std::string stageRecordFault(const std::uint8_t* record, int number);

// The first fault of a stage file's whole records, or "".
std::string stageFileFault(const std::vector<std::uint8_t>& bytes);

// `record` as a new last stage of the stage file `file`. False with the reason (a phrase about
// the file) when the file could not take it: it holds the 50 stages the game reads, ends inside
// a stage or before its end (a Ctrl-Z), or the stage has a fault (numbered as it would be).
bool appendStage(std::vector<std::uint8_t>& file, const StageBytes& record, std::string& why);
