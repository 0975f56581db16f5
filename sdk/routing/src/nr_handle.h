#pragma once
// Reference-counted handles through which flow records are lent to callers. A handle is the
// address of its slot. An object keeps its handle in its first word (NULL when it has none); a
// handle found there is reused only while its slot still holds that object and kind (a freed
// slot may since serve another object), and the last release clears that word.
#include "platform/zup_error.h"

#include <cstdint>

enum : uint16_t {
    NR_HANDLE_KIND_FREE = 0,
    NR_HANDLE_KIND_TXFLOW = 1,
    NR_HANDLE_KIND_RXFLOW = 2,
};

struct nr_handle {
    uint16_t kind;
    uint16_t refcount;
    void* object;
};

struct nr_handles {
    uint32_t cursor;
    uint32_t count;
    nr_handle* slots;
};

// NULL for 0 slots or when memory is short.
nr_handles* nr_handles_new(uint32_t count);
// 0 (also for NULL); INVALIDSTATE while a handle is held.
zup_error_t nr_handles_delete(nr_handles* handles);
// INVALIDSTATE while a handle is held; INVALIDPARAMETER below the current count; NOMEMORY keeps
// the old table.
zup_error_t nr_handles_set_num_handles(nr_handles* handles, uint32_t count);
uint32_t nr_handles_get_num_handles(const nr_handles* handles);
// The object's handle with one more reference; NULL when no slot is free.
nr_handle* nr_handles_get_handle(nr_handles* handles, void* object, uint16_t kind);
// One reference less (the slot freed with the last); *handle becomes NULL. 0x100 ("invalid
// handle") when the handle holds no reference, leaving *handle as it was.
zup_error_t nr_handle_release(nr_handle** handle);
