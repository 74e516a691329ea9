// The game in a web page: a test run when the page's address asks for one, else the game.
#include "web/bridge.h"
#include "web/run.h"

int main() {
  const web::Config config = web::config();
  return config.test ? runTest(config) : runLive(config);
}
