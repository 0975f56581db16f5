#pragma once
// The device tests wait for queued signals with the shared Qt test loop.
#include "QtTestLoop.h"

namespace devtest {

using qttest::drainEvents;
using qttest::ensureApplication;
using qttest::spinFor;
using qttest::spinUntil;

} // namespace devtest
