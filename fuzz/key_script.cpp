// The key-script parser on any text. A script it takes has its events in time order, none after
// the script's end, and every key it names comes back the same through its written name; a
// script it refuses says where.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/keyscript.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  KeyScript script;
  std::string error;
  if (!parseKeyScript(text, "keys.txt", script, error)) {
    FUZZ_CHECK(error.rfind("keys.txt:", 0) == 0, "a refusal that names no line");
    return 0;
  }
  FUZZ_CHECK(error.empty(), "an error message on a script that was taken");
  std::int64_t last = 0;
  for (const InputEvent& e : script.events) {
    FUZZ_CHECK(e.time >= last, "events out of time order");
    last = e.time;
    if (e.kind == InputEvent::key) {
      std::uint8_t ascii = 0xee, scan = 0xee;
      FUZZ_CHECK(parseKeyName(keyName(e.ascii, e.scan), ascii, scan), "a key whose name is not a key");
      FUZZ_CHECK(ascii == e.ascii && (e.ascii != 0 || scan == e.scan), "a key whose name is another key");
    } else if (e.kind == InputEvent::shot || e.kind == InputEvent::dump) {
      FUZZ_CHECK(!e.file.empty(), "a shot or dump without a file");
    }
  }
  FUZZ_CHECK(script.endMicros >= last, "an event after the end of the script");
  return 0;
}
