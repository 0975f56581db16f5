/*
 * Gives the tests a rack memory that works in two ways. With an inner memory set, calls are passed
 * on to it; without one, the public tables, keyed by address text, answer them. Writes through
 * setParam meet in one function, which can refuse chosen addresses and records those that succeed.
 * Overloads with a parsed address turn it into text where the tables need it, and overloads with a
 * parameter address as text are counted. One mutex guards the record of writes and the mirrored
 * connection states. The callback at the end records what a parameter table reports.
 */
#include "FakeRackMemory.h"
#include "device/memory/MemAddressParser.h"
#include "KLIB/klib_status.h"

namespace {

// Writes to this address are also kept as plain numbers, for mirrored() and lastMirrored().
const QString kConnectionState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");

// The store's key of a parsed address.
QString textOf(const MemAddrInfo& address)
{
    QString text;
    (void)MemAddressParser::constructStrAddr(address, text); // a record that fits nothing keys nothing
    return text;
}

} // namespace

// Builds a copy under the lock, in the order of the writes, so the caller can compare it while
// other threads go on writing.
QStringList FakeRackMemory::writtenAddresses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList addresses;
    for (const Write& write : writes)
        addresses.append(write.address);
    return addresses;
}

// Reads the fake's own table, which writes do not fill while an inner memory is set. An absent
// cell and a value without text both give an empty string. Decoding as Latin-1 keeps a byte such
// as 0xE9 as one character.
QString FakeRackMemory::text(const QString& address) const
{
    const auto found = values.constFind(address);
    if (found == values.constEnd() || found->toString() == nullptr)
        return QString();
    return QString::fromLatin1(found->toString());
}

// Address and context both have to match, which separates the writes of one context from those of
// another to the same cell. Repeated values stay in the list.
std::vector<int> FakeRackMemory::writtenValues(const QString& address, u32 context) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> found;
    for (const Write& write : writes) {
        if (write.address == address && write.context == context)
            found.push_back(write.value.toInt32());
    }
    return found;
}

std::vector<int> FakeRackMemory::mirrored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mirrored;
}

// -1 means that no connection state has been written since the start or since clearMirrored.
int FakeRackMemory::lastMirrored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mirrored.empty() ? -1 : m_mirrored.back();
}

void FakeRackMemory::clearMirrored()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mirrored.clear();
}

// The inner memory gets the address in the form the caller used, through the callable; write()
// itself needs only the text.
s32 FakeRackMemory::setParam(const QString& address, const KVariant& value, u32 context)
{
    countTextAddress();
    return write(address, value, context, [&] { return m_inner->setParam(address, value, context); });
}

// Not counted as a text address: the text made here serves the fake's own tables, and the inner
// memory gets the parsed record.
s32 FakeRackMemory::setParam(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    return write(textOf(address), value, context, [&] { return m_inner->setParam(address, value, context); });
}

// Common path of the writes. The order is refusal, then storing, then recording, so the record
// holds only what was accepted. innerWrite is called only when an inner memory is set and may be
// empty otherwise.
s32 FakeRackMemory::write(const QString& address, const KVariant& value, u32 context,
                          const std::function<s32()>& innerWrite)
{
    // Comes before the inner memory is asked, so a refused write leaves no trace in either mode.
    if (failingWrites.contains(address))
        return KLIB_E_FAIL_S32;
    const s32 result = m_inner != nullptr ? innerWrite() : 0;
    if (m_inner == nullptr)
        values[address] = value;
    // Only negative results count as failure; other results are recorded and handed back as they
    // are.
    if (result < 0)
        return result;
    // Taken only after the inner write has returned. The mutex is not recursive, so a slot that
    // the inner memory calls during the write can still read the record.
    std::lock_guard<std::mutex> lock(m_mutex);
    writes.push_back(Write{address, value, context});
    if (address == kConnectionState)
        m_mirrored.push_back(value.toInt32());
    return result;
}

// With an inner memory the direct write bypasses both failingWrites and the record. Without one it
// behaves like setParam.
s32 FakeRackMemory::setParamDirect(const QString& address, const KVariant& value, u32 context)
{
    countTextAddress();
    if (m_inner != nullptr)
        return m_inner->setParamDirect(address, value, context);
    // The empty callable is never called, because this line is reached only without an inner
    // memory.
    return write(address, value, context, nullptr);
}

s32 FakeRackMemory::setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    if (m_inner != nullptr)
        return m_inner->setParamDirect(address, value, context);
    return write(textOf(address), value, context, nullptr);
}

s32 FakeRackMemory::getParam(const QString& address, KVariant& out) const
{
    countTextAddress();
    return m_inner != nullptr ? m_inner->getParam(address, out) : storedValue(address, out);
}

s32 FakeRackMemory::getParam(const MemAddrInfo& address, KVariant& out) const
{
    return m_inner != nullptr ? m_inner->getParam(address, out) : storedValue(textOf(address), out);
}

// Leaves out untouched when the address is absent, which is how the tests make a cell unreadable.
s32 FakeRackMemory::storedValue(const QString& address, KVariant& out) const
{
    const auto found = values.constFind(address);
    if (found == values.constEnd())
        return KLIB_E_FAIL_S32;
    out = *found;
    return 0;
}

s32 FakeRackMemory::getParamMin(const QString& address, KVariant& out) const
{
    countTextAddress();
    return m_inner != nullptr ? m_inner->getParamMin(address, out) : KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::getParamMin(const MemAddrInfo& address, KVariant& out) const
{
    return m_inner != nullptr ? m_inner->getParamMin(address, out) : KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::getParamMax(const QString& address, KVariant& out) const
{
    countTextAddress();
    return m_inner != nullptr ? m_inner->getParamMax(address, out) : KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::getParamMax(const MemAddrInfo& address, KVariant& out) const
{
    return m_inner != nullptr ? m_inner->getParamMax(address, out) : KLIB_E_FAIL_S32;
}

// The choice of the alternative default reaches the inner memory only; the fake's table has one
// default per address.
s32 FakeRackMemory::getParamDefault(const QString& address, KVariant& out, bool alternative) const
{
    countTextAddress();
    return m_inner != nullptr ? m_inner->getParamDefault(address, out, alternative) : storedDefault(address, out);
}

s32 FakeRackMemory::getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative) const
{
    return m_inner != nullptr ? m_inner->getParamDefault(address, out, alternative)
                              : storedDefault(textOf(address), out);
}

// Three answers: kNoValue for an address in noDefault, failure for an unknown one, and 0 with the
// value. noDefault is asked first and wins over an entry in defaults.
s32 FakeRackMemory::storedDefault(const QString& address, KVariant& out) const
{
    if (noDefault.contains(address))
        return IHDev::kNoValue;
    const auto found = defaults.constFind(address);
    if (found == defaults.constEnd())
        return KLIB_E_FAIL_S32;
    out = *found;
    return 0;
}

s32 FakeRackMemory::importData(MMSFUNC::MBDFMMSFieldBlock& block)
{
    if (m_inner != nullptr)
        return m_inner->importData(block);
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::exportData(u32 blockNumber, const QString& name, MMSFUNC::MBDFMMSFieldBlock& out)
{
    if (m_inner != nullptr)
        return m_inner->exportData(blockNumber, name, out);
    return KLIB_E_FAIL_S32;
}

u32 FakeRackMemory::getNumExportDataBlock() const
{
    if (m_inner != nullptr)
        return m_inner->getNumExportDataBlock();
    return 0;
}

// failingObservers is asked first, so a registration can be made to fail in both modes. Without an
// inner memory the call succeeds but keeps nothing, and the slot is not called by later writes.
s32 FakeRackMemory::registerObserver(const QString& address, QObject& observer, u32 context, const char* slot)
{
    countTextAddress();
    if (failingObservers.contains(address))
        return KLIB_E_FAIL_S32;
    if (m_inner != nullptr)
        return m_inner->registerObserver(address, observer, context, slot);
    return 0;
}

// failingObservers is not asked here, so an address whose registration is refused can still be
// unregistered.
s32 FakeRackMemory::unregisterObserver(const QString& address, QObject& observer, u32 context, const char* slot)
{
    countTextAddress();
    if (m_inner != nullptr)
        return m_inner->unregisterObserver(address, observer, context, slot);
    return 0;
}

// Unlike parameter observers, meter observers are refused without an inner memory.
s32 FakeRackMemory::registerMeterObserver(const QString& name, u32 channel, QObject& observer, const char* slot)
{
    if (m_inner != nullptr)
        return m_inner->registerMeterObserver(name, channel, observer, slot);
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::unregisterMeterObserver(const QString& name, u32 channel, QObject& observer, const char* slot)
{
    if (m_inner != nullptr)
        return m_inner->unregisterMeterObserver(name, channel, observer, slot);
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::registerObserver(const QString& address, u32 context, const ParamSlot& slot)
{
    countTextAddress();
    if (failingObservers.contains(address))
        return KLIB_E_FAIL_S32;
    return m_inner != nullptr ? m_inner->registerObserver(address, context, slot) : 0;
}

// The parsed address is turned into text so that one entry in failingObservers covers both forms
// of the call.
s32 FakeRackMemory::registerObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot)
{
    if (failingObservers.contains(textOf(address)))
        return KLIB_E_FAIL_S32;
    return m_inner != nullptr ? m_inner->registerObserver(address, context, slot) : 0;
}

s32 FakeRackMemory::unregisterObserver(const QString& address, u32 context, const ParamSlot& slot)
{
    countTextAddress();
    return m_inner != nullptr ? m_inner->unregisterObserver(address, context, slot) : 0;
}

s32 FakeRackMemory::unregisterObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot)
{
    return m_inner != nullptr ? m_inner->unregisterObserver(address, context, slot) : 0;
}

// Without an inner memory the parser alone decides, so an address can resolve although no value is
// stored for it.
s32 FakeRackMemory::resolveAddress(const QString& address, MemAddrInfo& out) const
{
    countTextAddress();
    return m_inner != nullptr ? m_inner->resolveAddress(address, out) : MemAddressParser::parseStrAddr(address, out);
}

s32 FakeRackMemory::registerMeterObserver(const QString& name, u32 channel, const MeterSlot& slot)
{
    if (m_inner != nullptr)
        return m_inner->registerMeterObserver(name, channel, slot);
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::unregisterMeterObserver(const QString& name, u32 channel, const MeterSlot& slot)
{
    if (m_inner != nullptr)
        return m_inner->unregisterMeterObserver(name, channel, slot);
    return KLIB_E_FAIL_S32;
}

// Without an inner memory this reports success and leaves out as the caller passed it.
s32 FakeRackMemory::getDevInfo(HDevInfo& out) const
{
    if (m_inner != nullptr)
        return m_inner->getDevInfo(out);
    return 0;
}

s32 FakeRackMemory::setDevInfo(const QString& ipAddress, u16 port)
{
    if (m_inner != nullptr)
        return m_inner->setDevInfo(ipAddress, port);
    return 0;
}

MemMeters* FakeRackMemory::getMeters() const
{
    if (m_inner != nullptr)
        return m_inner->getMeters();
    return meters;
}

// Reading clears the mark, so a second call for the same address gives 0 until a test marks it
// again.
s32 FakeRackMemory::checkDirty(const QString& address, u8* out, u32 subscriber) const
{
    countTextAddress();
    if (m_inner != nullptr)
        return m_inner->checkDirty(address, out, subscriber);
    // Only subscriber 2 has marks here. Others fail before out is written.
    if (subscriber != 2)
        return KLIB_E_FAIL_S32;
    *out = dirty.contains(address) ? 1 : 0;
    // The method is const, but taking the mark away changes the set, hence the cast.
    const_cast<FakeRackMemory*>(this)->dirty.remove(address);
    return 0;
}

const MemAddrInfo* FakeRackMemory::getAddrInfo(const QString& address) const
{
    if (m_inner != nullptr)
        return m_inner->getAddrInfo(address);
    return nullptr;
}

u32 RecordingParameterCallback::onParameterChanged(u8 session, u32 index, u32 x, u32 y)
{
    changed.push_back(Call{session, index, x, y});
    return 0;
}

// The call is recorded before dirtyResult is returned, so a send that a test makes fail is in the
// list too. Tests that count later sends clear the list first.
u32 RecordingParameterCallback::onFoundDirty(u8 session, u32 index, u32 x, u32 y)
{
    dirty.push_back(Call{session, index, x, y});
    return dirtyResult;
}

// Shares the list and the result with onFoundDirty, so tests cannot tell the two calls apart.
u32 RecordingParameterCallback::onFoundDirtyWithTarget(u8 session, u32 index, u32 x, u32 y)
{
    return onFoundDirty(session, index, x, y);
}

// Accepted without a record.
u32 RecordingParameterCallback::onSnapshotChanged(u32, SSChangeReason)
{
    return 0;
}
