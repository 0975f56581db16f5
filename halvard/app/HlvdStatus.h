#pragma once
// Results of the application's operations and slots: kerr_t of KLIB/klib_status.h.
#include "KLIB/klib_status.h"
