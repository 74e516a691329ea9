// Placeholders until the creatures are built: each does nothing yet.
#include "actors/actors.h"
#include "flow/flow.h"

void wander(WanderVariant, std::int16_t&, std::int16_t&, std::int16_t&, std::int16_t&, std::uint8_t&) {}
void foolStep() {}
void drawFool() {}
void spiderWait() {}
void spiderStep() {}
void drawSpider() {}
void merlinStep() {}
void wizardStep() {}
void fireballStep() {}
void monkeyStep() {}
void breakSpell() {}
void drawMerlin() {}
void drawWizard() {}
void drawMonkey() {}
void stageSolvedFlash() {}
void congratulations() {}
