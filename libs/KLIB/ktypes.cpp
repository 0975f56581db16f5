/*
 * Stops the build where the fixed widths or the sign of plain char differ from what the library
 * expects.
 */
#include "KLIB/ktypes.h"

static_assert(sizeof(u32) == 4 && sizeof(s8) == 1, "fixed widths");
static_assert(static_cast<char>(0x80) < 0, "the library is built with a signed plain char");
