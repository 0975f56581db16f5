#pragma once
// Status words of the FILECACHE library: 0 or more is success, the top bit marks a failure
// (klib_failed).
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"

namespace FILECACHE {

constexpr u32 FCACHE_OK = 0;
constexpr u32 FCACHE_E_FAILURE = KLIB_E_FAIL;      // null path or name, unusable container or archive
constexpr u32 FCACHE_E_BAD_ARGUMENT = 0x80000001;  // null or zero value, out-of-range level, no room
constexpr u32 FCACHE_E_INVALID_BLOCK = 0x80000002; // no tag set, wrong tag
constexpr u32 FCACHE_E_INVALID_DATA = 0x80000003;  // short read, too large, bad block, compression error
constexpr u32 FCACHE_E_FILE = 0x80000004;          // open, read, write or seek failed
constexpr u32 FCACHE_E_NO_MEMORY = 0x80000005;
constexpr u32 FCACHE_E_NOT_CACHED = 0x80000006; // the block's data is not held in memory
constexpr u32 FCACHE_E_NOT_FOUND = 0x80000007;
constexpr u32 FCACHE_E_ACCESS_ARGUMENT = 0x8000F000; // FileAccessor: null path or buffer, or no file open

} // namespace FILECACHE
