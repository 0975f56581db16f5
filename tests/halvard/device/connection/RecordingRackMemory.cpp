/*
 * Forwards calls to another IHDev with arguments and results unchanged; setParam alone also
 * appends to a list, which mirrored, lastMirrored and clearMirrored serve. One mutex guards that
 * list, so a test can read it while another thread writes. The mutex does not cover the wrapped
 * memory, whose own threading rules still apply. That memory is held by reference and has to
 * outlive this object.
 */
#include "RecordingRackMemory.h"

namespace {

// setParam compares the whole address with this; another address is forwarded without being
// recorded.
const QString kConnectionState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");

} // namespace

// Returns a copy made under the lock, so the caller can compare it at leisure while new values
// arrive.
std::vector<int> RecordingRackMemory::mirrored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mirrored;
}

int RecordingRackMemory::lastMirrored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // -1 means that nothing was recorded yet, or nothing since clearMirrored. After 1, 3, 0 the
    // result is 0.
    return m_mirrored.empty() ? -1 : m_mirrored.back();
}

// Forgets the history only. The state in the wrapped memory stays as it is.
void RecordingRackMemory::clearMirrored()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mirrored.clear();
}

s32 RecordingRackMemory::setParam(const QString& address, const KVariant& value, u32 context)
{
    // Forwarded first, because a refused write (negative result) must not be recorded. The lock is
    // taken only afterwards, so code that the inner call runs can read the list without a
    // deadlock. Writing the same state twice gives two entries.
    const s32 result = m_inner.setParam(address, value, context);
    if (address == kConnectionState && result >= 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mirrored.push_back(value.toInt32());
    }
    return result;
}

// Writes on this path are not recorded, not even those to the connection state address.
s32 RecordingRackMemory::setParamDirect(const QString& address, const KVariant& value, u32 context)
{
    return m_inner.setParamDirect(address, value, context);
}

s32 RecordingRackMemory::getParam(const QString& address, KVariant& out) const
{
    return m_inner.getParam(address, out);
}

s32 RecordingRackMemory::getParamMin(const QString& address, KVariant& out) const
{
    return m_inner.getParamMin(address, out);
}

s32 RecordingRackMemory::getParamMax(const QString& address, KVariant& out) const
{
    return m_inner.getParamMax(address, out);
}

s32 RecordingRackMemory::getParamDefault(const QString& address, KVariant& out, bool alternative) const
{
    return m_inner.getParamDefault(address, out, alternative);
}

s32 RecordingRackMemory::importData(MMSFUNC::MBDFMMSFieldBlock& block)
{
    return m_inner.importData(block);
}

s32 RecordingRackMemory::exportData(u32 blockNumber, const QString& name, MMSFUNC::MBDFMMSFieldBlock& out)
{
    return m_inner.exportData(blockNumber, name, out);
}

u32 RecordingRackMemory::getNumExportDataBlock() const
{
    return m_inner.getNumExportDataBlock();
}

s32 RecordingRackMemory::registerObserver(const QString& address, QObject& observer, u32 context, const char* slot)
{
    return m_inner.registerObserver(address, observer, context, slot);
}

s32 RecordingRackMemory::unregisterObserver(const QString& address, QObject& observer, u32 context, const char* slot)
{
    return m_inner.unregisterObserver(address, observer, context, slot);
}

s32 RecordingRackMemory::registerMeterObserver(const QString& name, u32 channel, QObject& observer, const char* slot)
{
    return m_inner.registerMeterObserver(name, channel, observer, slot);
}

s32 RecordingRackMemory::unregisterMeterObserver(const QString& name, u32 channel, QObject& observer, const char* slot)
{
    return m_inner.unregisterMeterObserver(name, channel, observer, slot);
}

s32 RecordingRackMemory::getDevInfo(HDevInfo& out) const
{
    return m_inner.getDevInfo(out);
}

s32 RecordingRackMemory::setDevInfo(const QString& ipAddress, u16 port)
{
    return m_inner.setDevInfo(ipAddress, port);
}

MemMeters* RecordingRackMemory::getMeters() const
{
    return m_inner.getMeters();
}

s32 RecordingRackMemory::checkDirty(const QString& address, u8* out, u32 subscriber) const
{
    return m_inner.checkDirty(address, out, subscriber);
}

const MemAddrInfo* RecordingRackMemory::getAddrInfo(const QString& address) const
{
    return m_inner.getAddrInfo(address);
}
