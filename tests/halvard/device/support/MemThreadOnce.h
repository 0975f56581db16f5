#pragma once
// The program's memory thread for device tests.

namespace devtest {

// Creates the application and prepares the memory thread once; the thread is stopped when the
// test program ends.
void ensureMemThread();

} // namespace devtest
