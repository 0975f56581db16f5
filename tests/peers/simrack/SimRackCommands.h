#pragma once
// The simulated rack's command language, one line a command, for the rack as a program
// (simrack_peer reads it on standard input) and for tests that drive a rack in the same process.
// Every command answers at least one line; see README.md for the list.
#include "SimRack.h"

#include <string>
#include <vector>

namespace simrack {

struct CommandAnswer {
    std::vector<std::string> lines;
    bool quit = false; // "quit": the program ends
};

// Carries out one command line on the rack.
CommandAnswer runCommand(SimRack& rack, const std::string& line);

} // namespace simrack
