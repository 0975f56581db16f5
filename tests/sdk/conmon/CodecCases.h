#pragma once
// The python3 codec's cases, loaded once per test program: each holds the bytes the codec wrote,
// what the readers must give, and for writer cases the recipe and what the writers must make.
#include "ConmonHarness.h"

#include <string>
#include <vector>

struct CodecCase {
    std::string name;
    std::string kind; // "ipc" or "vendor"
    std::string hex;
    conmonharness::Fields read;
    bool hasRecipe = false;
    conmonharness::Fields recipe;
    conmonharness::Fields written;
};

// "halvard" or "reflasher", the profile this program is built in.
const char* codecProfile();
// Runs tests/peers/conmon/conmon_cases.py with the arguments; its standard output.
std::string runCodec(const std::vector<std::string>& arguments, const std::string& input = {});
const std::vector<CodecCase>& codecCases();
