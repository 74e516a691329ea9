/*
 * Carries calls between the C++ game and the page's script: small JavaScript bodies compiled in
 * through Emscripten call methods on Module.kv, and the functions in namespace web wrap them in
 * C++ types. Strings go out as UTF-8 pointers that the script decodes during the call, and flags
 * go out as 0 or 1. Input comes back by polling, one queued event a call, packed into an int and a
 * few buffers. The page's settings are fetched as text by index and parsed here, so malformed
 * numbers are caught on the C++ side.
 */
#include "web/bridge.h"

#include <emscripten.h>

#include <charconv>

#include "common/game_speed.h"
#include "data/state.h"

namespace {

// clang-format off
EM_JS(double, kvNow, (), { return performance.now(); });
// The one call that awaits a promise: the C++ stack is suspended here and the browser runs until
// nextFrame resolves. The others return without yielding.
EM_ASYNC_JS(void, kvWaitFrame, (), { await Module.kv.nextFrame(); });
// Returns 0 for an empty queue, so a queued event needs a nonzero kind. The kind takes the low 8
// bits, shift, ctrl and alt bits 8 to 10, and the file number starts at bit 12: gameSpeed (6) with
// 75 percent gives 6 + 75 * 4096 = 307206. takeEvent unpacks the same layout, so change both
// together. Text too long for its buffer is cut to fit, terminator included.
EM_JS(int, kvTakeEvent, (char* code, char* key, char* holder, int cap, int keyCap, double* time), {
  const e = Module.kv.events.shift();
  if (!e) return 0;
  stringToUTF8(e.code || "", code, cap);
  stringToUTF8(e.key || "", key, keyCap);
  stringToUTF8(e.holder || "", holder, cap);
  HEAPF64[time >> 3] = e.time || 0;
  return e.kind | (e.shift ? 256 : 0) | (e.ctrl ? 512 : 0) | (e.alt ? 1024 : 0) | ((e.file || 0) << 12);
});
// Hands over a view of the whole 256000-byte frame, not a copy, whatever `rows` says. The view
// shows the heap as it is when read, so pixels needed later must be copied during the call.
EM_JS(void, kvPresent, (const std::uint8_t* rgba, int top, int rows), {
  Module.kv.present(HEAPU8.subarray(rgba, rgba + 320 * 200 * 4), top, rows);
});
EM_JS(int, kvCanvasArea, (int* w, int* h), {
  const a = Module.kv.canvasArea();
  HEAP32[w >> 2] = a.w;
  HEAP32[h >> 2] = a.h;
  return a.integerScale ? 1 : 0;
});
EM_JS(void, kvPlaceCanvas, (int x, int y, int w, int h), { Module.kv.placeCanvas(x, y, w, h); });
EM_JS(int, kvAudioRate, (), { return Module.kv.audioRate(); });
// HEAPF32 is indexed in floats, hence the byte address divided by 4. This too is a view of the
// caller's buffer.
EM_JS(void, kvPlaySamples, (const float* samples, int count), {
  Module.kv.playSamples(HEAPF32.subarray(samples >> 2, (samples >> 2) + count));
});
EM_JS(void, kvSyncFiles, (), { Module.kv.syncFiles(); });
EM_JS(void, kvFirstWait, (), { Module.kv.waiting(); });
EM_JS(void, kvPlaceChanged, (int place), { Module.kv.placeChanged(place); });
EM_JS(void, kvNotice, (const char* text, int held), { Module.kv.notice(UTF8ToString(text), !!held); });
EM_JS(void, kvDumpReady, (const char* json), { Module.kv.dumpReady(UTF8ToString(json)); });
EM_JS(void, kvSharedStagePlaying, (), { Module.kv.sharedStagePlaying(); });
EM_JS(void, kvShareText, (const char* text), { Module.kv.shareText(UTF8ToString(text)); });
EM_JS(void, kvUndoOffered, (int boards, int pictures), { Module.kv.undoOffered(!!boards, !!pictures); });
EM_JS(void, kvSay, (const char* text, int error), { Module.kv.say(UTF8ToString(text), !!error); });
EM_JS(void, kvShowPractice, (int stage), { Module.kv.showPractice(stage); });
EM_JS(void, kvGameEnded, (const char* text, int restart), { Module.kv.gameEnded(UTF8ToString(text), !!restart); });
// The numbers here must match those config() passes; any above 5 gives the shared stage. An unset
// value comes back as "", and the caller owns the malloc'd buffer.
EM_JS(char*, kvConfigText, (int which), {
  const c = Module.kv.config;
  const v = which == 0 ? (c.test ? "1" : "") : which == 1 ? (c.seed || "") : which == 2 ? (c.keysName || "")
          : which == 3 ? (c.keysText || "") : which == 4 ? (c.practice || "") : which == 5 ? String(c.gameSpeed || "")
          : (c.sharedStage || "");
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(void, kvShowResult, (const char* screen, const char* palette, const char* dump), {
  Module.kv.showResult(UTF8ToString(screen), UTF8ToString(palette), UTF8ToString(dump));
});
EM_JS(void, kvShowFault, (const char* text), { Module.kv.showFault(UTF8ToString(text)); });
// clang-format on

std::string configText(int which) {
  char* p = kvConfigText(which);
  std::string s = p;
  // The text is copied into `s` by now, so the script's buffer can go.
  free(p);
  return s;
}

}  // namespace

namespace web {

// Milliseconds to whole microseconds, the fraction dropped: 12.3456 ms gives 12345.
std::int64_t nowMicros() { return static_cast<std::int64_t>(kvNow() * 1000.0); }
void waitFrame() { kvWaitFrame(); }

PageEvent takeEvent() {
  char code[64], key[256], holder[64];
  double time = 0;
  int bits = kvTakeEvent(code, key, holder, sizeof code, sizeof key, &time);
  PageEvent e;
  if (bits == 0) return e;
  e.kind = static_cast<PageEvent::Kind>(bits & 255);
  e.shift = (bits & 256) != 0;
  e.ctrl = (bits & 512) != 0;
  e.alt = (bits & 1024) != 0;
  e.file = bits >> 12;
  e.code = code;
  e.key = key;
  e.holder = holder;
  e.micros = static_cast<std::int64_t>(time * 1000.0);
  return e;
}

void present(const std::uint8_t* rgba, int top, int rows) { kvPresent(rgba, top, rows); }
Area canvasArea() {
  Area a;
  a.integerScale = kvCanvasArea(&a.w, &a.h) != 0;
  return a;
}
void placeCanvas(int x, int y, int w, int h) { kvPlaceCanvas(x, y, w, h); }
int audioRate() { return kvAudioRate(); }
void playSamples(const float* samples, int count) { kvPlaySamples(samples, count); }
void syncFiles() { kvSyncFiles(); }
void firstWait() { kvFirstWait(); }
void placeChanged(int place) { kvPlaceChanged(place); }
void notice(const std::string& text, bool held) { kvNotice(text.c_str(), held ? 1 : 0); }
void dumpReady(const std::string& json) { kvDumpReady(json.c_str()); }
void sharedStagePlaying() { kvSharedStagePlaying(); }
void shareText(const std::string& text) { kvShareText(text.c_str()); }
void undoOffered(bool boards, bool pictures) { kvUndoOffered(boards ? 1 : 0, pictures ? 1 : 0); }
void say(const std::string& text, bool error) { kvSay(text.c_str(), error ? 1 : 0); }
void showPractice(int stage) { kvShowPractice(stage); }
void gameEnded(const std::string& text, bool restart) { kvGameEnded(text.c_str(), restart ? 1 : 0); }

Config config() {
  Config c;
  c.test = !configText(0).empty();
  const std::string seed = configText(1);
  if (!seed.empty()) {
    auto [end, err] = std::from_chars(seed.data(), seed.data() + seed.size(), c.seed);
    // Requiring `end` at the last character refuses "12x", which from_chars alone would accept as
    // 12. The 12 still lands in c.seed, so the seed counts only when seedGiven is set.
    if (err == std::errc{} && end == seed.data() + seed.size())
      c.seedGiven = true;
    else
      c.badSeed = seed;
  }
  c.keysName = configText(2);
  c.keysText = configText(3);
  const std::string practice = configText(4);
  if (!practice.empty()) {
    auto [end, err] = std::from_chars(practice.data(), practice.data() + practice.size(), c.practice);
    if (err != std::errc{} || end != practice.data() + practice.size() || c.practice < 1 || c.practice > maxStages) {
      // A refused value such as "7x" or one past maxStages has already been written, so it is
      // reset to 0, meaning no practice.
      c.practice = 0;
      c.badPractice = practice;
    }
  }
  const std::string speed = configText(5);
  int percent = 0;
  // Parsed into a local so that a refused or empty speed leaves the default of 100 in place;
  // unlike the seed and the stage, it is not reported.
  auto [end, err] = std::from_chars(speed.data(), speed.data() + speed.size(), percent);
  if (err == std::errc{} && end == speed.data() + speed.size() && GameSpeed::valid(percent)) c.gameSpeed = percent;
  c.sharedStage = configText(6);
  return c;
}

void showResult(const std::string& screenDigits, const std::string& palette, const std::string& dumpJson) {
  kvShowResult(screenDigits.c_str(), palette.c_str(), dumpJson.c_str());
}
void showFault(const std::string& text) { kvShowFault(text.c_str()); }

}  // namespace web
