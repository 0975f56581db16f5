#pragma once
// Status of the blocks that carry a field's image or a filter into an MBDF file.
#include "KLIB/ktypes.h"

// A step of filling the block (export, buffer, copy) failed; the block is left empty.
const u32 MMSFUNC_E_BLOCK = 0x80000001u;
// No memory for the field's image.
const u32 MMSFUNC_E_NO_MEMORY = 0x80000005u;
