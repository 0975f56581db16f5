#pragma once
// Makes one allocation without throwing (new (std::nothrow)) fail, to show what code does when
// memory runs out. Linking this replaces the program's non-throwing operator new.
#include <cstddef>

namespace testsupport {

// The next non-throwing allocation of exactly `size` bytes returns null; the others go on.
void failNextNothrowAllocationOf(std::size_t size);

} // namespace testsupport
