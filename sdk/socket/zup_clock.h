#pragma once
// The SDK clock: the one time source of every deadline in the SDK (pass times, timers, poll
// deadlines, the socket wait, ticks, and the absolute times handed between SDK objects and their
// owners). CLOCK_MONOTONIC, unless a test installs a settable reader.
#include "socket/zup_time.h"

typedef void (*zup_clock_reader_fn)(zup_utime* now);

void zup_clock_get(zup_utime* now);

// Installs reader (NULL: the monotonic clock again) and returns the one it replaces.
zup_clock_reader_fn zup_clock_set_reader(zup_clock_reader_fn reader);
