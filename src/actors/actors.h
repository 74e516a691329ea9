// The actors: the man, the fool and the creatures' random walk, the spider, Merlin, the Wizard
// and the Monkey, and the moving scenery.
#pragma once

#include <cstdint>

// The man
bool isFree(int x, int y);
bool isSupported(int x, int y);
void manStep();
void handleKey();
void moveUp();
void moveDown(int n);
void moveLeft();
void moveRight();
void drawMan();

// The fool and creature wandering
enum class WanderVariant { shyOfTheMan, shyOfTheFool, waryOfWater };
void wander(WanderVariant variant, std::int16_t& x, std::int16_t& y, std::int16_t& dx, std::int16_t& dy,
            std::uint8_t& climbing);
void foolStep();
void drawFool();

// The spider
void spiderWait();
void spiderStep();
void drawSpider();

// Merlin, the Wizard and the Monkey
void merlinStep();
void wizardStep();
void fireballStep();
void monkeyStep();
void breakSpell();
void drawMerlin();
void drawWizard();
void drawMonkey();

// Scenery animation and the boat
void boatStep();
void drawBoat();
void animateFires();
void animateWater();
void animateFlames();
void flickerLight();
void blinkItem(int x, int y, bool taken, int picture, int otherPicture);
void blinkKey();
