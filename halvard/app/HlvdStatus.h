#pragma once
// Results of the application's operations and slots: 0 or more success, negative failure
// (klib_failed); the generic failure is KLIB_E_FAIL_S32.
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"

typedef s32 kerr_t;
