#pragma once
// The parameter table the protocol reads and writes through: addresses by index, values (raw,
// normalized, as text), attributes and snapshots. Every operation of the base answers as an empty
// table; a device's table overrides what it supports. The u8 session of the writes is the
// protocol session that caused them, handed back in the callbacks so a change is not echoed to
// its originator.
#include "scp/common/IScpParameterCallback.h"
#include "scp/common/ScpAttrib.h"

#include "KLIB/kvariant.h"

namespace SCP {

class ScpParameter {
public:
    ScpParameter();
    virtual ~ScpParameter();

    // Remembers the client or server that uses the table. 0.
    virtual u32 initialize(IScpParameterCallback* callback);
    [[nodiscard]] virtual u32 getIndexFromAddress(u32& index, const KString& address);
    [[nodiscard]] virtual u32 getAddress(KString& out, u32 index);
    virtual u32 getAddressNum();
    [[nodiscard]] virtual u32 setAddressNum(int count);
    [[nodiscard]] virtual u32 setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value);
    [[nodiscard]] virtual u32 setRatio(u8 session, u32 index, u32 x, u32 y, u32 ratio, u32 resolution);
    [[nodiscard]] virtual u32 incDec(u8 session, u32 index, u32 x, u32 y, int step, u32 arg1, u32 arg2);
    [[nodiscard]] virtual u32 setText(u8 session, u32 index, u32 x, u32 y, const KString& text);
    [[nodiscard]] virtual u32 setAttrib(ScpAddressAttrib& attrib, u32 index);
    [[nodiscard]] virtual u32 getValue(KVariant& out, u32 index, u32 x, u32 y);
    [[nodiscard]] virtual u32 getRatio(u32& ratio, u32 resolution, u32 index, u32 x, u32 y);
    [[nodiscard]] virtual u32 getText(KString& out, u32 index, u32 x, u32 y);
    [[nodiscard]] virtual u32 getAttrib(ScpAddressAttrib& out, u32 index);
    [[nodiscard]] virtual u32 checkDirty(u32& out);
    virtual u32 getSnapshotNum();
    [[nodiscard]] virtual u32 setSnapshotNum(int count);
    [[nodiscard]] virtual u32 getSnapshotAttrib(ScpSnapshotAttrib& out, u32 index);
    [[nodiscard]] virtual u32 setSnapshotAttrib(ScpSnapshotAttrib& attrib, u32 index);
    [[nodiscard]] virtual u32 getCurrentSnapshot(u32& index, bool& flag);
    [[nodiscard]] virtual u32 setCurrentSnapshot(u32& index, bool flag);
    [[nodiscard]] virtual u32 recallSnapshot(u32 index);
    [[nodiscard]] virtual u32 updateSnapshot();
    [[nodiscard]] virtual u32 updateSnapshot(u32 index);

    IScpParameterCallback* getCallback() const { return m_callback; }

protected:
    IScpParameterCallback* m_callback;
};

} // namespace SCP
