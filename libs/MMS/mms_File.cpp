/*
 * Wraps a file-system handle in a small heap cell, so callers hold only an opaque pointer. Open
 * allocates the cell and hands it over, read borrows it, and close frees it even when closing
 * fails, so the pointer must not be used afterwards. Wrapper statuses are reduced to 0 or
 * MMS_ERR_GENERIC.
 */
#include "MMS/mms_File.h"

#include "KLIB/kheapmanager.h"
#include "MMS/mms_Types.h"
#include "fsw/fsw.h"

namespace MMS {

// One cell on heap 0 holding the wrapper's handle.
struct T_MMS_FILE {
    FSW_HANDLE handle;
};

namespace {

const char kAllocationTag[] = "MMS Wrap";

T_MMS_FILE* allocateCell()
{
    KLIB::IHeapManager* heap = KLIB::GetHeapManager(0);
    if (heap == nullptr) {
        return nullptr;
    }
    return static_cast<T_MMS_FILE*>(
        heap->allocateMemory(sizeof(T_MMS_FILE), KLIB::GetHeapDebugOutputMode(0), kAllocationTag));
}

void freeCell(T_MMS_FILE* cell)
{
    if (KLIB::IHeapManager* heap = KLIB::GetHeapManager(0)) {
        heap->freeMemory(cell, KLIB::GetHeapDebugOutputMode(0));
    }
}

u32 signOnly(FSW_ER status)
{
    // A positive status is not a failure and becomes 0, so its detail is lost to the caller.
    return klib_failed(static_cast<u32>(status)) ? MMS_ERR_GENERIC : 0;
}

} // namespace

u32 mmsFileOpen(T_MMS_FILE** file, const char* path, u32 mode)
{
    if (file == nullptr) {
        return MMS_ERR_GENERIC;
    }
    // Mode 3 gives 0x01 | 0x10 = 0x11. Mode 4 sets neither bit and is refused before anything is
    // allocated.
    u32 flags = 0;
    if ((mode & 1u) != 0) {
        flags |= 0x01;
    }
    if ((mode & 2u) != 0) {
        flags |= 0x10;
    }
    if (flags == 0) {
        return MMS_ERR_GENERIC;
    }
    T_MMS_FILE* cell = allocateCell();
    if (cell == nullptr) {
        return MMS_ERR_GENERIC;
    }
    cell->handle = FSW_INVALID_HANDLE;
    if (signOnly(fsw_open(&cell->handle, path, flags)) != 0) {
        // The caller gets no cell on failure, so it must be released here.
        freeCell(cell);
        *file = nullptr;
        return MMS_ERR_GENERIC;
    }
    *file = cell;
    return 0;
}

u32 mmsFileRead(void* buf, u32* read, u32 len, T_MMS_FILE* file)
{
    if (file == nullptr) {
        return MMS_ERR_GENERIC;
    }
    return signOnly(fsw_read(buf, read, len, &file->handle));
}

u32 mmsFileClose(T_MMS_FILE* file)
{
    if (file == nullptr) {
        return MMS_ERR_GENERIC;
    }
    const u32 status = signOnly(fsw_close(&file->handle));
    // The status is taken first because the handle lives inside the cell being freed.
    freeCell(file);
    return status;
}

} // namespace MMS
