// The game in a web page: a test run when the page's address asks for one, else the game.
#include <sys/stat.h>

#include "web/bridge.h"
#include "web/run.h"

int main() {
  // The page's C library starts with a file-creation mask that takes every permission away
  // (so a file made with the usual mode could not be read back): the page is given the mask a
  // desktop session has.
  ::umask(022);
  const web::Config config = web::config();
  return config.test ? runTest(config) : runLive(config);
}
