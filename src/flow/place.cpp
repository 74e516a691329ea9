/*
 * Keeps one current place, which nested scopes set and restore in reverse order.
 */
#include "flow/place.h"

namespace {
Place place = Place::starting;
}

Place currentPlace() { return place; }
void resetPlace() { place = Place::starting; }

PlaceScope::PlaceScope(Place p) : before_(place) { place = p; }
PlaceScope::~PlaceScope() { place = before_; }
