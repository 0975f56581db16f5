#pragma once
// Shared helpers of the module engine's tests.
#include <string>

namespace nfatest {

// Starts the task layer once for the whole test program (the engine's mutexes and thread need it).
void startTaskLayer();

// A wide copy of an ASCII or UTF-8 text (the engine's paths are wide).
std::wstring wide(const std::string& text);

// The folder of the .ovk writer and its script.
std::string ovkWriterScript();

} // namespace nfatest
