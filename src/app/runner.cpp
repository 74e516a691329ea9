/*
 * Runs the game to its end on a host that has no real clock, and turns the way it stopped into the
 * exit code: a normal return, a halt, or a runtime error printed to stderr.
 */
#include "app/runner.h"

#include <cstdio>
#include <cstring>

#include "data/state.h"
#include "flow/flow.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/machine.h"

namespace {
class HeadlessHost : public Host {
 public:
  std::int64_t pace(std::int64_t) override { return INT64_MAX; }
  // Gives back the end of the wait at once, so idling takes no real time.
  std::int64_t idle(std::int64_t, std::int64_t until) override { return until; }
  bool realTime() const override { return false; }
};
}  // namespace

int runFromCommandLine(int argc, char** argv) {
  (void)argc;
  (void)argv;
  HeadlessHost host;
  MachineOptions options;
  options.endWhenIdle = true;
  machineStart(&host, options);
  resetGameState();
  try {
    return mainProgram();
  } catch (const MachineHalt& h) {
    return h.exitCode;
  } catch (const RuntimeError& e) {
    std::fprintf(stderr, "%s\n%s\n", runtimeErrorLine(e).c_str(), e.detail.c_str());
    return e.code;
  }
}
