// Loading the solver's world from the game's two files.
#pragma once

#include <string>

#include "solver/solver.h"

// Reads a stage file and a picture file into `world`; false (and `error` set) when either
// cannot be read or the picture file is short. Without `pictures` the picture file is only
// checked and `world.library` is left as it is.
bool loadSolverWorld(const std::string& boards, const std::string& castle, SolverWorld& world,
                     std::string& error, bool pictures = true);
