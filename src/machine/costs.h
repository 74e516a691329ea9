// What each operation of the virtual PC costs in virtual time, in microseconds. The figures
// are chosen so that a tick of a typical stage at the fast speed takes about 25 to 35 ms, as
// on the PCs the game was made for, and a sound-effect step about a quarter of a millisecond
// (the 2,000 steps of the siren last about half a second). Nothing else paces play: changing a
// figure here changes the speed of the game on every host alike.
#pragma once

#include <cstdint>

namespace cost {
constexpr std::int64_t putImageBase = 100;    // + putImageByte for every byte of pixel rows
constexpr std::int64_t putImageByte = 25;     // a 20 x 20 picture: 100 + 100 * 25 = 2,600 us
constexpr std::int64_t getImageBase = 100;
constexpr std::int64_t getImageByte = 25;
constexpr std::int64_t plotPixel = 30;
constexpr std::int64_t pixelAt = 10;
constexpr std::int64_t lineBase = 20;         // + linePixel for every pixel of the line
constexpr std::int64_t linePixel = 2;
constexpr std::int64_t circle = 60;
constexpr std::int64_t clearWindow = 4000;
constexpr std::int64_t setPalette = 20;
constexpr std::int64_t textChar = 150;        // one 8 x 8 character cell drawn
constexpr std::int64_t textScroll = 6000;     // the text window moved up one row
constexpr std::int64_t keyPoll = 20;          // keyWaiting
constexpr std::int64_t keyRead = 20;          // readKey of a buffered key
constexpr std::int64_t toneOn = 250;          // one speaker step
constexpr std::int64_t toneOff = 20;
constexpr std::int64_t random = 5;
constexpr std::int64_t printerByte = 100;
constexpr std::int64_t fileByte = 2;
}  // namespace cost
