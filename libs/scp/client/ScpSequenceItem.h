#pragma once
// One step of a connect sequence: its type (which command it sends and which reply completes it)
// and its arguments, texts or numbers by type. The item only borrows the texts it points to.
#include "scp/common/ScpTypes.h"

namespace SCP {

struct ScpSequenceItem {
    enum Type : u32 {
        DEVSTATUS = 0, // first text: the tag
        DEVMODE = 1,   // second text: the mode
        SCPMODE = 2,   // first and second text: key and value
        PARAMETER = 3, // index, x, y: "get" when reading, the table's value as "set" when writing
        MTRSTART = 4,  // index, x: meter and interval
        MTRSTOP = 5,   // index: meter
        SNAPSHOT = 6,  // "sscurrent" when reading, the table's snapshot as "ssrecall" when writing
        DEVINFO = 7,   // first text: the tag
        PRMNUM = 8,
        PRMINFO = 9, // index
        MTRNUM = 10,
        MTRINFO = 11, // index
        SSNUM = 12,
        SSINFO = 13, // index
        SSUPDATE = 14,
        EVENT = 15, // first and second string: event id and data
    };

    u32 type = DEVSTATUS;
    const char* firstText = nullptr;
    const char* secondText = nullptr;
    const KString* firstString = nullptr;
    const KString* secondString = nullptr;
    u32 index = 0;
    u32 x = 0;
    u32 y = 0;

    void setTexts(u32 itemType, const char* first, const char* second)
    {
        type = itemType;
        firstText = first;
        secondText = second;
    }
    void setStrings(u32 itemType, const KString* first, const KString* second)
    {
        type = itemType;
        firstString = first;
        secondString = second;
    }
    void setNumbers(u32 itemType, u32 itemIndex, u32 itemX, u32 itemY)
    {
        type = itemType;
        index = itemIndex;
        x = itemX;
        y = itemY;
    }
};

} // namespace SCP
