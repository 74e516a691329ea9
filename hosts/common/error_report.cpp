#include "common/error_report.h"

#include <filesystem>
#include <system_error>

namespace {

// A failure to read "boards" or "castle.CGA" that ends the program can only come as it starts:
// the editors' loads show their report and go on.
bool readingAtStart(const RuntimeError& e) { return e.location.rfind("reading", 0) == 0; }

}  // namespace

std::string runtimeErrorReport(const RuntimeError& e, const StartAdvice& advice) {
  std::string report = runtimeErrorLine(e) + "\n" + e.detail;
  if (!readingAtStart(e)) return report;
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  if (ec) dir = "(the current directory)";
  report += "; the game directory " + dir + " must hold \"boards\" and \"castle.CGA\".\n";
  report += advice.installed ? "To play, start KELDORAVINTH from the desktop's menu, or run " + advice.program +
                                   " --user-dir\n"
                             : "To play, run scripts/play in the game's source folder, or " + advice.program +
                                   " --user-dir\n";
  report +=
      "to play in your own game directory (made, with the bundled files, when missing),\n"
      "or start " + advice.program + " in a directory that holds both files.";
  return report;
}
