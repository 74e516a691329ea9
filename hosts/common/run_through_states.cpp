/*
 * Calls the program in a loop until a pass ends with no state to go back to; a return, a halt or a
 * run-time error during a replay is settled in one place, after the handlers.
 */
#include "common/run_through_states.h"

#include <exception>

#include "common/timeline.h"
#include "machine/host.h"
#include "machine/machine.h"

ProgramEnd runThroughStates(int (*program)()) {
  ProgramEnd end;
  for (bool again = true; again;) {
    again = false;
    bool lost = false;  // a replay ended before its moment
    try {
      end.status = program();
      lost = timelineReplaying();
    } catch (const StateRestore& r) {
      timelineReplay(r);
      again = true;
    } catch (const StateRefused& r) {
      end.failure = r.message;
      end.status = 1;
    } catch (const MachineHalt& h) {
      end.status = h.exitCode;
      lost = timelineReplaying();
    } catch (const RuntimeError& e) {
      lost = timelineReplaying();
      // An error met while replaying is not reported, so `error` is set only on the pass that ends
      // the loop.
      if (!lost) {
        end.error = e;
        end.status = e.code;
      }
    } catch (const std::exception& e) {
      end.failure = std::string("the run stopped: ") + e.what();
      end.status = 1;
    }
    if (lost) {
      StateRestore next;
      std::string message;
      // With neither a state nor a message, the loop ends and `end` stays as it is.
      if (timelineReplayFailed(next, message)) {
        timelineReplay(next);
        again = true;
      } else if (!message.empty()) {
        end.failure = message;
        end.status = 1;
      }
    }
  }
  return end;
}
