#pragma once
// How a parameter table tells its client or server about changes: a value it accepted, a value
// to be sent to every session but its originator or to one session, a snapshot change.
#include "KLIB/ktypes.h"

namespace SCP {

class IScpParameterCallback {
public:
    // 0 announces a new current snapshot; other reasons are the table's own.
    enum SSChangeReason : u32 { SS_CHANGED_CURRENT = 0, SS_CHANGED_OTHER = 1 };

    virtual u32 onParameterChanged(u8 session, u32 index, u32 x, u32 y) = 0;
    virtual u32 onFoundDirty(u8 session, u32 index, u32 x, u32 y) = 0;
    virtual u32 onFoundDirtyWithTarget(u8 session, u32 index, u32 x, u32 y) = 0;
    virtual u32 onSnapshotChanged(u32 number, SSChangeReason reason) = 0;
    virtual ~IScpParameterCallback() {}
};

} // namespace SCP
