/*
 * The base parameter table stores nothing but the callback pointer. Reads succeed with zero, false
 * or cleared outputs, and writes succeed without keeping anything, so a caller cannot tell from
 * the status whether a device's table supports an operation.
 */
#include "scp/common/ScpParameter.h"

namespace SCP {

ScpParameter::ScpParameter() : m_callback(nullptr) {}

ScpParameter::~ScpParameter() {}

// The pointer is borrowed: the destructor does not delete it, and a second call simply replaces
// it.
u32 ScpParameter::initialize(IScpParameterCallback* callback)
{
    m_callback = callback;
    return 0;
}

// Any address, known or not, resolves to index 0 with success.
u32 ScpParameter::getIndexFromAddress(u32& index, const KString&)
{
    index = 0;
    return 0;
}

u32 ScpParameter::getAddress(KString& out, u32)
{
    out.clear();
    return 0;
}

u32 ScpParameter::getAddressNum()
{
    return 0;
}

u32 ScpParameter::setAddressNum(int)
{
    return 0;
}

u32 ScpParameter::setValue(u8, u32, u32, u32, const KVariant&)
{
    return 0;
}

u32 ScpParameter::setRatio(u8, u32, u32, u32, u32, u32)
{
    return 0;
}

u32 ScpParameter::incDec(u8, u32, u32, u32, int, u32, u32)
{
    return 0;
}

u32 ScpParameter::setText(u8, u32, u32, u32, const KString&)
{
    return 0;
}

// The caller's attributes are cleared even though this is a write, whereas setSnapshotAttrib
// leaves its argument alone.
u32 ScpParameter::setAttrib(ScpAddressAttrib& attrib, u32)
{
    attrib.clear();
    return 0;
}

u32 ScpParameter::getValue(KVariant& out, u32, u32, u32)
{
    out.setInt32(0);
    return 0;
}

u32 ScpParameter::getRatio(u32& ratio, u32, u32, u32, u32)
{
    ratio = 0;
    return 0;
}

u32 ScpParameter::getText(KString& out, u32, u32, u32)
{
    out.clear();
    return 0;
}

u32 ScpParameter::getAttrib(ScpAddressAttrib& out, u32)
{
    out.clear();
    return 0;
}

u32 ScpParameter::checkDirty(u32& out)
{
    out = 0;
    return 0;
}

u32 ScpParameter::getSnapshotNum()
{
    return 0;
}

u32 ScpParameter::setSnapshotNum(int)
{
    return 0;
}

u32 ScpParameter::getSnapshotAttrib(ScpSnapshotAttrib& out, u32)
{
    out.clear();
    return 0;
}

u32 ScpParameter::setSnapshotAttrib(ScpSnapshotAttrib&, u32)
{
    return 0;
}

u32 ScpParameter::getCurrentSnapshot(u32& index, bool& flag)
{
    index = 0;
    flag = false;
    return 0;
}

// The index is also an output: whatever snapshot was asked for, the caller gets 0 back.
u32 ScpParameter::setCurrentSnapshot(u32& index, bool)
{
    index = 0;
    return 0;
}

u32 ScpParameter::recallSnapshot(u32)
{
    return 0;
}

u32 ScpParameter::updateSnapshot()
{
    return 0;
}

u32 ScpParameter::updateSnapshot(u32)
{
    return 0;
}

} // namespace SCP
