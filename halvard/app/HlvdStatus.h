#pragma once
// Results of the application's operations and slots: 0 or more success, negative failure.
#include "KLIB/ktypes.h"

typedef s32 kerr_t;

namespace Hlvd {

constexpr kerr_t kFailure = static_cast<kerr_t>(0x80000000u);

} // namespace Hlvd
