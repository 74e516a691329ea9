// The virtual PC that the game runs on: keyboard, speaker, waits, timer-tick and break-key
// hooks, random numbers. Everything the game does here costs virtual time (machine/costs.h),
// so the same seed and the same keys give the same game on every host.
#pragma once

#include <cstdint>

// ---- virtual time -------------------------------------------------------------------------
struct MachineClock {
  std::int64_t now = 0;        // microseconds since the machine was switched on
  std::int64_t nextEvent = 0;  // the earliest moment something besides counting must happen
};
extern MachineClock machineClock;

void machineEvent();  // runs what is due at machineClock.now (ticks, keys, pacing, the end)

// Charges the cost of one operation. The common case is one add and one compare.
inline void charge(std::int64_t micros) {
  machineClock.now += micros;
  if (machineClock.now >= machineClock.nextEvent) machineEvent();
}
inline std::int64_t virtualMicros() { return machineClock.now; }

// The longest run of the game, 10^15 us of virtual time (some thirty years): what a run may be
// told to last (--max-ms), what a key script may wait and where a saved moment may lie. Every
// figure of virtual time stays far inside 64 bits up to here.
constexpr std::int64_t longestRunMicros = 1'000'000'000'000'000;

// ---- keyboard (a BIOS-like buffer of 15 keys) ----------------------------------------------
bool keyWaiting();
// Waits for a key. An extended key gives 0 and the next call its scan code.
std::uint8_t readKey();

// Scan codes of the extended keys the game reads.
namespace scan {
constexpr std::uint8_t f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63, f6 = 64, f7 = 65, f8 = 66,
                       f9 = 67, f10 = 68;
constexpr std::uint8_t home = 71, up = 72, pageUp = 73, left = 75, right = 77, end = 79,
                       down = 80, pageDown = 81, insert = 82, del = 83;
constexpr std::uint8_t ctrlF10 = 103;
}  // namespace scan

// ---- speaker and waits --------------------------------------------------------------------
void toneOn(int hz);
void toneOff();
void waitMs(int ms);  // also inside a tick handler; timer ticks keep firing during the wait

// ---- the screen in a window -----------------------------------------------------------------
// What is on the screen now is worth a frame of its own: drawing that stands for far less than
// a frame (the picture editor's cursor flash) would almost never be in one. A window may present
// it now, at most every other frame; it costs no virtual time and changes nothing of the game.
void presentNow();

// ---- interrupt hooks ----------------------------------------------------------------------
using Handler = void (*)();
enum class Vector { timerTick, breakKey };
Handler getVector(Vector v);
void setVector(Vector v, Handler h);

// The timer chip's rate: 1,193,182 Hz divided by 65,536 gives about 18.2065 ticks a second,
// one every 54,925.4 microseconds. Tick k falls at floor(k * 65536e6 / 1193182) us exactly.
std::int64_t timerTickTime(std::int64_t k);

// ---- exchanges with the outside under way ---------------------------------------------------
// A game file open, or a printer listing begun and not yet done: the program stands in the
// middle of an exchange with the outside that a moment of the run cannot be taken in (played
// again, the run would neither reopen the file at its place nor carry on a write under way). A
// state saved or loaded then, and the end of a replay, wait for the exchange to end and come at
// the next machine event after it.
void fileOpened();
void fileClosed();
void listingUnderWay(bool underWay);
// The state events still waiting for an exchange to end: a run that ended meanwhile never made them.
int stateEventsWaiting();

// ---- random numbers -----------------------------------------------------------------------
int randomBelow(int n);  // uniform in 0..n-1 (0 when n < 1)
void seedRandom();       // from the host's clock, or from the seed the run was given

// ---- ending the run -----------------------------------------------------------------------
// Thrown to leave the program from anywhere: the window was closed, a headless run reached its
// end, or the program ended itself. The main program catches it and exits with `exitCode`.
struct MachineHalt {
  int exitCode;
};
