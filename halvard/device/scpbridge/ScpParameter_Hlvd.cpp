/*
 * Moves parameter values between SCP cells, named by row index, x and y, and the device memory,
 * named by formatted address strings. setValue and getValue serve the SCP side: they check the
 * index, build the address, and convert the value through the two virtual hooks. In the other
 * direction checkDirty finds changed memory cells, mmsNotifyChanged turns them back into row, x
 * and y, and sendCell hands them to the callback. Failed sends collect in m_pending, which
 * sendCell updates and retryPending works through.
 */
#include "device/scpbridge/ScpParameter_Hlvd.h"

#include "device/rackinterface/IHDev.h"
#include "KLIB/klib_status.h"
#include "scp/common/ScpTypes.h"

ScpParameter_Hlvd::ScpParameter_Hlvd() : m_dev(nullptr), m_context(0) {}

ScpParameter_Hlvd::~ScpParameter_Hlvd() {}

s32 ScpParameter_Hlvd::setup(IHDev* dev, u32 context)
{
    m_dev = dev;
    m_context = context;
    return 0;
}

u32 ScpParameter_Hlvd::getIndexFromAddress(u32&, const SCP::KString&)
{
    return SCP::ScpError::UnknownAddress;
}

u32 ScpParameter_Hlvd::getAddress(SCP::KString&, u32)
{
    return SCP::ScpError::UnknownAddress;
}

u32 ScpParameter_Hlvd::getAddressNum()
{
    return 0;
}

// xPos and yPos say which format argument each coordinate fills. With xPos 1 and yPos 0, the cell
// x=3, y=7 gives values[1]=3 and values[0]=7. A position outside 0 to 3, such as -1 for an unused
// axis, sets nothing, which also keeps the writes inside the array.
ScpFormatArgs ScpParameter_Hlvd::formatArgs(const ScpParamRow& row, u32 x, u32 y)
{
    ScpFormatArgs args;
    if (row.xPos >= 0 && row.xPos < 4)
        args.values[row.xPos] = x;
    if (row.yPos >= 0 && row.yPos < 4)
        args.values[row.yPos] = y;
    return args;
}

u32 ScpParameter_Hlvd::setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value)
{
    if (!isValidAddressIndex(index))
        return SCP::ScpError::UnknownAddress;
    if (m_dev == nullptr)
        return 0;
    const ScpParamRow* row = getAddrInfo(index);
    const ScpAddrFormatRow* format = getStrAddrInfo(index);
    if (row == nullptr || format == nullptr)
        return SCP::ScpError::UnknownAddress;
    // A row that does not take values from the SCP side reports success, but memory stays as it is
    // and the callback is not told.
    if (row->receive == 0)
        return 0;
    const KVariant memoryValue = scpValToMemVal(index, value);
    const QString address = fillAddressFormat(format->format, formatArgs(*row, x, y));
    if (m_dev->setParam(address, memoryValue, m_context) < 0)
        return KLIB_E_FAIL;
    // The callback hears of the change after the write has succeeded, so a refused value is not
    // announced.
    if (m_callback != nullptr)
        m_callback->onParameterChanged(session, index, x, y);
    return 0;
}

u32 ScpParameter_Hlvd::getValue(KVariant& out, u32 index, u32 x, u32 y)
{
    if (!isValidAddressIndex(index))
        return SCP::ScpError::UnknownAddress;
    if (m_dev == nullptr)
        return 0;
    const ScpParamRow* row = getAddrInfo(index);
    const ScpAddrFormatRow* format = getStrAddrInfo(index);
    if (row == nullptr || format == nullptr)
        return SCP::ScpError::UnknownAddress;
    KVariant memoryValue;
    if (m_dev->getParam(fillAddressFormat(format->format, formatArgs(*row, x, y)), memoryValue) < 0)
        return KLIB_E_FAIL;
    // The stored value is reduced to a 32-bit integer before conversion, so memValToScpVal
    // overrides get an integer from here whatever type the memory holds.
    out = memValToScpVal(index, KVariant(memoryValue.toInt32()));
    return 0;
}

s32 ScpParameter_Hlvd::checkDirty()
{
    if (m_dev == nullptr)
        return static_cast<s32>(KLIB_E_FAIL);
    const u32 count = getAddressNum();
    for (u32 i = 0; i < count; ++i) {
        const ScpParamRow* row = getAddrInfo(i);
        const ScpAddrFormatRow* format = getStrAddrInfo(i);
        if (row == nullptr || format == nullptr)
            continue;
        for (u32 j = 0; j < format->xCount; ++j) {
            for (u32 k = 0; k < format->yCount; ++k) {
                // The loop counters are raw format positions, not x and y, so they go in without
                // formatArgs; mmsNotifyChanged maps them back. With xPos 1 and yPos 0, the
                // counters j=2, k=5 are sent as x=5, y=2, for which formatArgs builds the same
                // address again.
                ScpFormatArgs args;
                args.values[0] = j;
                args.values[1] = k;
                u8 dirty = 0;
                if (m_dev->checkDirty(fillAddressFormat(format->format, args), &dirty, m_context) >= 0 && dirty != 0)
                    // a send that fails is kept pending and retried
                    (void)mmsNotifyChanged(row->function, row->path, args.values, 4, m_context);
            }
        }
    }
    return 0;
}

s32 ScpParameter_Hlvd::mmsNotifyChanged(const char* function, const char* path, const u32* indices, u32 count, u32)
{
    // These early failures return before sendCell, so they leave no pending entry behind.
    if (function == nullptr || path == nullptr || indices == nullptr || m_callback == nullptr)
        return static_cast<s32>(KLIB_E_FAIL);
    u32 index = 0;
    if (getIndexFromStrAddr(index, function, path) != 0)
        return static_cast<s32>(KLIB_E_FAIL);
    const ScpParamRow* row = getAddrInfo(index);
    if (row == nullptr || row->send == 0)
        return static_cast<s32>(KLIB_E_FAIL);
    // -1 marks an axis the row does not have, and its coordinate is sent as 0. Other positions
    // must lie below count, or indices would be read out of bounds: with count 4, position 3
    // passes and 4 fails.
    if ((row->xPos != -1 && (row->xPos < 0 || static_cast<u32>(row->xPos) >= count)) ||
        (row->yPos != -1 && (row->yPos < 0 || static_cast<u32>(row->yPos) >= count)))
        return static_cast<s32>(KLIB_E_FAIL);
    const u32 x = row->xPos == -1 ? 0 : indices[row->xPos];
    const u32 y = row->yPos == -1 ? 0 : indices[row->yPos];
    return static_cast<s32>(sendCell(index, x, y));
}

// Callers must make sure m_callback is set, since it is used here unchecked. As m_pending is a
// set, repeated failures of one cell keep a single entry, and a later success from any caller
// removes it.
u32 ScpParameter_Hlvd::sendCell(u32 index, u32 x, u32 y)
{
    const u32 result = m_callback->onFoundDirty(0, index, x, y);
    const Cell cell(index, x, y);
    if (klib_failed(result))
        m_pending.insert(cell);
    else
        m_pending.erase(cell);
    return result;
}

s32 ScpParameter_Hlvd::retryPending()
{
    if (m_callback == nullptr)
        return 0;
    // Each cell once per pass: one that keeps failing must not hold back the others.
    const std::set<Cell> cells = m_pending;
    // The loop walks the copy because sendCell inserts into and erases from m_pending; erasing the
    // current element there would invalidate the iterator.
    for (const Cell& cell : cells)
        sendCell(std::get<0>(cell), std::get<1>(cell), std::get<2>(cell));
    return 0;
}

void ScpParameter_Hlvd::clearPending()
{
    m_pending.clear();
}

s32 ScpParameter_Hlvd::getIndexFromStrAddr(u32&, const char*, const char*)
{
    return static_cast<s32>(KLIB_E_FAIL);
}

s32 ScpParameter_Hlvd::resetConnectionParams()
{
    return static_cast<s32>(KLIB_E_FAIL);
}

bool ScpParameter_Hlvd::needsSetMuteOff()
{
    return false;
}

s32 ScpParameter_Hlvd::setMuteOff()
{
    return static_cast<s32>(KLIB_E_FAIL);
}

bool ScpParameter_Hlvd::isValidAddressIndex(u32) const
{
    return false;
}

const ScpParamRow* ScpParameter_Hlvd::getAddrInfo(u32) const
{
    return nullptr;
}

const ScpAddrFormatRow* ScpParameter_Hlvd::getStrAddrInfo(u32) const
{
    return nullptr;
}

// The two conversions are a pair: a subclass that changes one has to change the other to match, or
// a value written by setValue would read back from getValue in a different unit.
KVariant ScpParameter_Hlvd::memValToScpVal(u32, const KVariant& value) const
{
    return value;
}

KVariant ScpParameter_Hlvd::scpValToMemVal(u32, const KVariant& value) const
{
    return value;
}
