#pragma once
// File reading for the definition parser, through the file-system wrapper.
#include "KLIB/ktypes.h"

namespace MMS {

struct T_MMS_FILE;

// Mode bit 0 read, bit 1 update; the parser's mode 3 opens for reading only. 0 or MMS_ERR_GENERIC.
[[nodiscard]] u32 mmsFileOpen(T_MMS_FILE** file, const char* path, u32 mode);
// 0 (also for a short read at the end of the file) or MMS_ERR_GENERIC.
[[nodiscard]] u32 mmsFileRead(void* buf, u32* read, u32 len, T_MMS_FILE* file);
[[nodiscard]] u32 mmsFileClose(T_MMS_FILE* file);

} // namespace MMS
