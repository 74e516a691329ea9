// The state file's reader on any bytes. Input: byte 0 odd, the rest is the file as it is; even,
// the rest is a file without its CRC-32, which is put after it (so that the fields behind the
// seal are reached). A state it takes is written back to the very same
// bytes (every field read is a field written, nothing left over), and holds inputs in time
// order and file entries in the order of their operations; one it refuses
// says why. It never reads past the end or allocates more than the bytes hold.
#include <cstdint>
#include <string>
#include <vector>

#include "common/save_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) == 0) {
    const std::uint32_t crc = stateFileCrc(bytes.data(), bytes.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  }
  SavedState state;
  std::string why;
  if (!decodeState(bytes, state, why)) {
    FUZZ_CHECK(!why.empty(), "a refusal without a reason");
    return 0;
  }
  FUZZ_CHECK(encodeState(state) == bytes, "a state that does not write back to its own bytes");
  std::int64_t last = 0;
  for (const JournalInput& i : state.journal.inputs) {
    FUZZ_CHECK(i.time >= last, "inputs out of time order");
    last = i.time;
  }
  for (std::size_t k = 1; k < state.journal.files.size(); ++k)
    FUZZ_CHECK(state.journal.files[k].op > state.journal.files[k - 1].op, "file entries out of order");
  return 0;
}
