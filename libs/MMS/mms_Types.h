#pragma once
// Status words, type codes and the small records every class of the parameter memory shares.
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"

namespace MMS {

// Results: 0 or a positive flag word is success, the top bit marks a failure.
constexpr u32 MMS_OK = 0;
constexpr u32 MMS_CHANGED = 0x100;        // a value changed (writes, imports) or a dirty bit was cleared
constexpr u32 MMS_CLAMPED = 0x200;        // a value was clamped or rounded (writes), import flag cleared
constexpr u32 MMS_PLUGIN_CHANGED = 0x400; // the plugin pass of a write changed a value
constexpr u32 MMS_PLUGIN_DONE = 0x800;    // a plugin took the write over
constexpr u32 MMS_FOUND = 0x8000;         // a walk found an address; a root was finished already

constexpr u32 MMS_ERR_GENERIC = KLIB_E_FAIL;
constexpr u32 MMS_ERR_MISSING = 0x80000001;  // missing object or internal inconsistency
constexpr u32 MMS_ERR_ARGUMENT = 0x80000002; // bad argument or no room
constexpr u32 MMS_ERR_MEMORY = 0x80000003;
constexpr u32 MMS_ERR_STATE = 0x80000004;
constexpr u32 MMS_ERR_NO_VALUE = 0x80000005; // a value or default missing
constexpr u32 MMS_ERR_NO_NODE = 0x80000006;
constexpr u32 MMS_ERR_NOT_FOUND = 0x80000007;
constexpr u32 MMS_ERR_RANGE = 0x80000008;
constexpr u32 MMS_ERR_EXISTS = 0x80000009;
constexpr u32 MMS_ERR_UNSUPPORTED = 0x8000000A;
constexpr u32 MMS_ERR_NO_LINK_HANDLE = 0x8000000B;

// Failures are tested with klib_failed.
inline bool mmsChanged(u32 status)
{
    return !klib_failed(status) && (status & MMS_CHANGED) != 0;
}

// Parameter type codes.
constexpr u32 MMS_TYPE_INT8 = 0x001;
constexpr u32 MMS_TYPE_INT16 = 0x002;
constexpr u32 MMS_TYPE_INT32 = 0x004;
constexpr u32 MMS_TYPE_BIT = 0x100;
constexpr u32 MMS_TYPE_UINT8 = 0x101;
constexpr u32 MMS_TYPE_UINT16 = 0x102;
constexpr u32 MMS_TYPE_UINT32 = 0x104;
constexpr u32 MMS_TYPE_STRING = 0x201;
constexpr u32 MMS_TYPE_FLOAT = 0x304;

// Value classes of the "PR" tags.
constexpr u8 MMS_CLASS_TEXT = 0;
constexpr u8 MMS_CLASS_SIGNED = 1;
constexpr u8 MMS_CLASS_UNSIGNED = 2;
constexpr u8 MMS_CLASS_FLOAT = 3;

// Write-mode bits: without them out-of-range values are clamped and off-grid values rounded.
constexpr u16 MMS_REFUSE_ABOVE_MAX = 0x0001;
constexpr u16 MMS_REFUSE_BELOW_MIN = 0x0002;
constexpr u16 MMS_REFUSE_OFF_STEP = 0x0004;

// Byte-order options of images: host order, little-endian ("LIT"), big-endian ("BIG").
constexpr u8 MMS_ORDER_HOST = 0;
constexpr u8 MMS_ORDER_LITTLE = 1;
constexpr u8 MMS_ORDER_BIG = 2;

const u32 MMS_NAME_SIZE = 24; // node names: 1..23 characters and a terminator
const u32 MMS_MAX_ARRAY_SIZE = 65535;
const u32 MMS_ADDRESS_LEVELS = 5; // text addresses are converted into at most 5 levels

// Element i of a record lies at offset + i * size.
struct T_ADDR_INFO {
    u32 offset;
    u32 size;
};

struct AddressHolder {
    u32 index[MMS_ADDRESS_LEVELS];
    u32 depth;
};

// A numeric address: child number and channel per level. Entry k of index selects a child of the
// node reached after k steps; entry k of channel is the element of that child.
struct T_FAST_ADDRESS {
    const u32* index;
    const u32* channel;
    u32 depth;
};

// The subscribers of one root, handed to the change trigger. Each record starts with the u64
// offset of the next record (0 = last) and the u32 subscribe id.
struct T_TASK_LIST {
    u8* origin;
    mutable u64 cursor; // advanced by getTaskItem, also through a const list
};

} // namespace MMS

namespace MMS {

// One subscriber's task record inside a root's subscriber list: offset of the next record from
// the list origin (0 = last) and the subscribe id.
struct T_TASK_ITEM {
    s64 next;
    u32 subscribeId;
    u32 reserved;
};

} // namespace MMS
