#pragma once
// The rows that a rack family's tables are made of. All texts are fixed strings of the program.
#include "KLIB/ktypes.h"

// One device-information or device-status item and where its value lives in memory.
struct ScpDevInfoRow {
    const char* item;       // SCP item name, e.g. "runmode"
    const char* function;   // "DevInfo"
    const char* memAddress; // e.g. "/DevInfo/devstatus:0/runmode:0"
    u32 reserved;           // 2 in every row; not read
};

// One SCP parameter address and its memory function and path.
struct ScpParamRow {
    const char* function;   // "Backup", "Current", "Event" or "Meter"
    const char* path;       // e.g. "InCh/HAGain"
    u32 reserved;           // 2 in every row; not read
    u32 rowIndex;           // the row's position; not read
    const char* scpAddress; // e.g. "IO:Current/InCh/HAGain"
    s32 xPos;               // format argument receiving the SCP x, -1 none
    s32 yPos;               // format argument receiving the SCP y, -1 none
    u8 send;                // memory changes go to the device
    u8 receive;             // device values are written into memory
};

// The memory address of a parameter row: a format with "%d" per index, and its index ranges.
struct ScpAddrFormatRow {
    const char* format; // e.g. "/Backup/InCh:%d/HAGain:%d"
    u32 xCount;         // values of the first "%d"
    u32 yCount;         // values of the second "%d"
};

// One range of reads of the association.
struct ScpAssoRow {
    u32 itemType;   // 3, the parameter item
    u32 paramIndex; // parameter row
    u32 count;
    u32 extraCount; // 0 in every row
    u32 countRule;  // Tarn only: 1 gives 32, 2 gives 24
};

namespace Hlvd {
struct OffsetInfo {
    u32 first;
    u32 count;
};
} // namespace Hlvd
