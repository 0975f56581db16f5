#pragma once
// The base text, memory, byte-order, ring-buffer, number and formatting functions.
#include "KLIB/klib_status.h"
#include "KLIB/klib_ctype.h"
#include "KLIB/klib_text.h"
#include "KLIB/klib_memory.h"
#include "KLIB/klib_ringbuf.h"
#include "KLIB/klib_number.h"
#include "KLIB/klib_printf.h"
