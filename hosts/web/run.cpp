#include "web/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/dump.h"
#include "common/headless_host.h"
#include "common/keyscript.h"
#include "common/run_through_states.h"
#include "common/timeline.h"
#include "data/stage_link.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "web/bridge.h"
#include "web/game_files.h"
#include "web/web_host.h"

namespace {


std::uint64_t seedOf(const web::Config& c) {
  // The flag decides, not the value, so a given seed of 0 is kept.
  if (c.seedGiven) return c.seed;
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

// A run starts from a PC that has just been switched on (as the command line's runs do).
void switchOn(Host* host, const MachineOptions& options) {
  switchOnAfresh();
  machineStart(host, options);
}

bool readScript(const web::Config& c, KeyScript& script, std::string& error) {
  // With neither name nor text there is nothing to parse: the script stays as the caller made it,
  // and that counts as success.
  if (c.keysName.empty() && c.keysText.empty()) return true;
  return parseKeyScript(c.keysText, c.keysName.empty() ? "keys" : c.keysName, script, error);
}

// The screen as 200 lines of 320 colour numbers, row 0 first.
std::string screenDigits() {
  std::string out;
  out.reserve(static_cast<std::size_t>(screenHeight) * (screenWidth + 1));
  for (int y = 0; y < screenHeight; ++y) {
    // The mask keeps each character within '0' to '3'.
    for (int x = 0; x < screenWidth; ++x) out += static_cast<char>('0' + (screen.at(x, y) & 3));
    out += '\n';
  }
  return out;
}

// The colours of the four colour numbers as RRGGBB, comma-separated.
std::string paletteText() {
  std::string out;
  char hex[8];
  for (int c = 0; c < 4; ++c) {
    // Leading zeros keep small values at six digits: 0xaa gives 0000aa.
    std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(paletteColour(screen.palette, c)));
    if (c) out += ',';
    out += hex;
  }
  return out;
}

// The stage ?practice= asks for, set for the run and taken back after it.
class PracticeScope {
 public:
  explicit PracticeScope(int stage) { setPracticeStage(stage); }
  ~PracticeScope() { setPracticeStage(0); }
  PracticeScope(const PracticeScope&) = delete;
  PracticeScope& operator=(const PracticeScope&) = delete;
};

std::string practiceRefused(const web::Config& c) {
  return "?practice takes a stage from 1 to 50, not '" + c.badPractice + "'";
}

}  // namespace

int runTest(const web::Config& c) {
  if (!c.badSeed.empty()) {
    web::showFault("the seed must be a whole number, not '" + c.badSeed + "'");
    return 1;
  }
  if (!c.badPractice.empty()) {
    web::showFault(practiceRefused(c));
    return 1;
  }
  KeyScript script;
  std::string error;
  if (!readScript(c, script, error)) {
    web::showFault(error);
    return 1;
  }
  PracticeScope practice(c.practice);
  const std::string dir = "/test";
  ::mkdir(dir.c_str(), 0755);
  if (!seedGameDirectory(bundledDir, dir, error) || ::chdir(dir.c_str()) != 0) {
    web::showFault("cannot prepare the game directory: " + error);
    return 1;
  }
  HeadlessHost host;  // a test run: as fast as the page allows, as in the headless runner
  printerSetCommand("");
  printerSetCaptureFile("printer.out");
  MachineOptions mo;
  mo.endWhenIdle = true;
  mo.seedGiven = true;
  mo.seed = seedOf(c);
  switchOn(&host, mo);
  machineSetScript(std::move(script.events), script.endMicros);
  // The script's own shot and dump commands write files the page has no use for: the run's
  // end is what the page shows.
  setScriptHooks(ScriptHooks{});

  int status = 0;
  std::string fault;
  try {
    status = mainProgram();
  } catch (const MachineHalt& h) {
    status = h.exitCode;
  } catch (const RuntimeError& e) {
    fault = runtimeErrorLine(e) + "\n" + e.detail;
    status = e.code;
  }
  printerClose();
  const std::string dump = stateDumpJson();
  web::showResult(screenDigits(), paletteText(), dump);
  if (!fault.empty()) web::showFault(fault);
  machineStart(nullptr, MachineOptions{});
  return status;
}

namespace {

// The game in the page until it ends: a state loaded (or the rewind) leaves the program and
// runs it again up to the moment (common/timeline.h), as the window does.
int playLive(const web::Config& c, const std::string& sharedLink, KeyScript script, std::string& report) {
  WebHostOptions options;
  options.gameDir = gameDir;
  options.bundledDir = bundledDir;
  options.sharedLink = sharedLink;
  options.gameSpeed = c.gameSpeed;
  std::unique_ptr<Host> host = makeWebHost(options);
  printerSetCommand("");
  printerSetCaptureFile("printer.out");
  MachineOptions mo;
  mo.seedGiven = true;
  mo.seed = seedOf(c);
  mo.journal = true;  // for save states and the rewind
  switchOn(host.get(), mo);
  machineSetScript(std::move(script.events), script.endMicros);
  setScriptHooks(ScriptHooks{nullptr, nullptr, timelineStateEvent});
  LiveRun live;
  live.host = host.get();
  live.options = mo;
  live.refusalEndsRun = false;
  timelineBegin(live);

  const ProgramEnd ended = runThroughStates(mainProgram);
  if (ended.error)
    report = runtimeErrorLine(*ended.error) + "\n" + ended.error->detail;
  else
    report = ended.failure;
  timelineEnd();
  setScriptHooks(ScriptHooks{});
  printerClose();
  machineStart(nullptr, MachineOptions{});
  host.reset();
  web::syncFiles();
  return ended.status;
}

// A shared stage is played in a directory of its own, in memory: the stage as the whole
// boards, with the bundled pictures. False with the reason when the link is no playable stage.
bool prepareSharedStage(const std::string& link, const std::string& dir, std::string& why) {
  StageBytes record;
  if (!stageFromLinkText(link, record, why)) return false;
  if (std::string fault = stageRecordFault(record.data(), 1); !fault.empty()) {
    why = "the shared " + fault;
    return false;
  }
  ::mkdir(dir.c_str(), 0755);
  std::FILE* f = std::fopen((dir + "/boards").c_str(), "wb");
  const bool written = f && std::fwrite(record.data(), 1, record.size(), f) == record.size();
  if (f) std::fclose(f);
  std::remove((dir + "/castle.CGA").c_str());
  if (!written || !seedGameDirectory(bundledDir, dir, why)) {
    if (why.empty()) why = dir + "/boards: cannot be written";
    return false;
  }
  return true;
}

}  // namespace

int runLive(const web::Config& c) {
  KeyScript script;
  std::string error;
  if (!c.badSeed.empty()) {
    web::say("The seed must be a whole number, not '" + c.badSeed + "': playing with a seed from the clock.", true);
  } else if (!readScript(c, script, error)) {
    web::say("The key script is refused: " + error, true);
    script = KeyScript{};
  }
  if (!c.badPractice.empty()) web::say(practiceRefused(c) + ": the game starts at the story menu.", true);
  PracticeScope practice(c.practice);
  if (!seedGameDirectory(bundledDir, gameDir, error) || ::chdir(gameDir) != 0) {
    web::gameEnded("The game directory cannot be prepared: " + error, false);
    return 1;
  }
  web::syncFiles();
  std::string shared;
  if (!c.sharedStage.empty()) {
    const std::string dir = "/shared";
    if (prepareSharedStage(c.sharedStage, dir, error) && ::chdir(dir.c_str()) == 0) {
      shared = c.sharedStage;
      web::sharedStagePlaying();
      web::say("You are playing a shared stage; your own files are as they were.", false);
    } else {
      web::say("The shared stage is refused: " + error + ". Your own game is played instead.", true);
    }
  }

  int status = 0;
  std::string report;
  // A file loaded, put back or the bundled files back: the game starts again with them.
  do {
    status = playLive(c, shared, std::move(script), report);
    script = KeyScript{};  // the key script was for the first start only
  } while (webRestartAsked());
  if (!report.empty())
    web::gameEnded(report, false);
  else
    web::gameEnded("You have left the game.", false);
  return status;
}
