/*
 * Fronts one rack's parameter memory, parameter observers and meters. An address given as text is
 * turned into a MemAddrInfo through a cache, then handed to the memory object; writes first pass a
 * check of the connection state. Observers are kept by m_notifier, which the memory object is also
 * given. The constructor builds the archive, then the memory object on it, and registers both with
 * the memory thread; the destructor undoes the registrations before it deletes anything. Without a
 * memory object, parameter reads and writes fail while meters and observer registration still
 * work.
 */
#include "device/rack/DevObject.h"

#include "device/memory/HMemConstructor.h"
#include "device/memory/HMemObject.h"
#include "device/memory/MMSArchiver.h"
#include "device/memory/MemAddressParser.h"
#include "device/memory/MemThread.h"
#include "rackmodel/ModelTable.h"
#include "device/notify/GlobalTimer.h"
#include "device/notify/MemMeters.h"
#include "device/rack/MemObjFactory.h"
#include "KLIB/klib_status.h"

#include <new>

namespace Hlvd {

namespace {

constexpr u32 kUserContext = 1;
constexpr int kConnecting = 1;
constexpr u32 kMeterChannels = 32;
constexpr char kInputLevelMeter[] = "Dev/InputLevel";
const QString kConnectionState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
const QString kPeakHold = QStringLiteral("/Backup/MeterSetup:0/PeakHold:0");

// Device information items read from the memory, in this order.
struct DevInfoItem {
    // A pointer to member, so one loop can fill a different field of HDevInfo for each address.
    QString HDevInfo::*field;
    const char* address;
};

const DevInfoItem kDevInfoItems[] = {
    {&HDevInfo::runmode, "/DevInfo/devstatus:0/runmode:0"},
    {&HDevInfo::error, "/DevInfo/devstatus:0/error:0"},
    {&HDevInfo::protocolver, "/DevInfo/devinfo:0/protocolver:0"},
    {&HDevInfo::paramsetver, "/DevInfo/devinfo:0/paramsetver:0"},
    {&HDevInfo::version, "/DevInfo/devinfo:0/version:0"},
    {&HDevInfo::productname, "/DevInfo/devinfo:0/productname:0"},
    {&HDevInfo::manufacturer, "/DevInfo/devinfo:0/manufacturer:0"},
    {&HDevInfo::category, "/DevInfo/devinfo:0/category:0"},
    {&HDevInfo::deviceid, "/DevInfo/devinfo:0/deviceid:0"},
    {&HDevInfo::devicename, "/DevInfo/devinfo:0/devicename:0"},
    {&HDevInfo::inputport, "/DevInfo/devinfo:0/inputport:0"},
    {&HDevInfo::outputport, "/DevInfo/devinfo:0/outputport:0"},
};

} // namespace

DevObject::DevObject(u32 rackIndex, int modelType, QObject* parent)
    : QObject(parent), m_modelType(modelType), m_rackIndex(rackIndex)
{
    m_meters = new (std::nothrow) MemMeters(this);
    if (m_meters) {
        // fails only without memory: the rack then shows no meters
        (void)m_meters->create(kInputLevelMeter, kMeterChannels);
        // without the global timer (not initialized) the meters are not refreshed
        (void)GlobalTimer::connectMeterTimer(m_meters, &MemMeters::notify);
    }

    m_archive = new (std::nothrow) MMSArchiver(this);
    if (m_archive) {
        m_constructor = MemObjFactory::createMemConstructor(static_cast<u32>(modelType));
        // The memory object is made only on an archive whose construction succeeded; otherwise
        // there is none and parameter calls answer KLIB_E_FAIL_S32.
        if (m_constructor && m_constructor->constructMMS(*m_archive, false) >= 0) {
            m_memObject = MemObjFactory::createMemObject(static_cast<u32>(modelType), rackIndex, this, m_archive);
            // The notifier is handed over before the object is registered with the memory thread,
            // so it is in place when background scanning can begin.
            if (m_memObject)
                m_memObject->setMemNotifier(&m_notifier);
            // without the memory thread (not prepared) changes are not scanned in the background
            (void)MemGlobalThread::registerMem(m_archive);
            if (m_memObject)
                // without the memory thread (not prepared) changes are not scanned in the background
                (void)MemGlobalThread::registerObserver(m_memObject);
        }
    }

    (void)updatePeakHold(); // a memory without the peak-hold parameter keeps the meters' default
    // a memory without the peak-hold parameter keeps the meters' default
    (void)registerObserver(kPeakHold, *this, kUserContext, &DevObject::onPeakHoldChanged);
}

DevObject::~DevObject()
{
    if (m_meters)
        // close-down: fails only when it was never connected
        (void)GlobalTimer::disconnectMeterTimer(m_meters, &MemMeters::notify);
    // Both registrations end before the deletes below, so the memory thread is not left with
    // pointers to freed objects.
    if (m_memObject)
        (void)MemGlobalThread::unregisterObserver(m_memObject); // close-down: fails only when it was never registered
    if (m_archive)
        (void)MemGlobalThread::unregisterMem(m_archive); // close-down: fails only when it was never registered
    // Deleted by hand, not left to ~QObject, which runs only after the members are gone: the
    // memory object was given a pointer to m_notifier. It goes before the archive it was built on.
    delete m_memObject;
    m_memObject = nullptr;
    delete m_archive;
    m_archive = nullptr;
    delete m_constructor;
    m_constructor = nullptr;
    delete m_meters;
    m_meters = nullptr;
}

s32 DevObject::registerAddress(const QString& address, const MemAddrInfo& info) const
{
    return m_addrCache.registerAddr(address, info);
}

const MemAddrInfo* DevObject::getAddr(const QString& address) const
{
    // A hit skips the parse; a miss parses the text and stores the result under it.
    if (const MemAddrInfo* cached = m_addrCache.getAddr(address))
        return cached;
    MemAddrInfo parsed;
    if (MemAddressParser::parseStrAddr(address, parsed) < 0)
        return nullptr;
    // Another thread may have cached the same text in between: its record serves as well.
    (void)registerAddress(address, parsed); // a text cached by another thread in between serves as well
    // Looked up again because parsed is a local: the pointer handed out has to be the cache's own
    // record.
    return m_addrCache.getAddr(address);
}

const MemAddrInfo* DevObject::getAddrInfo(const QString& address) const
{
    // Looks in the cache only: unlike getAddr it never parses, so a valid text not used before is
    // not found.
    return m_addrCache.getAddr(address);
}

s32 DevObject::resolveAddress(const QString& address, MemAddrInfo& out) const
{
    const MemAddrInfo* info = getAddr(address);
    if (!info)
        return KLIB_E_FAIL_S32;
    out = *info;
    return 0;
}

bool DevObject::connectionStateIs(int state) const
{
    KVariant value;
    // A state that cannot be read counts as no match, so without it nothing is locked.
    return getParam(kConnectionState, value) >= 0 && value.toInt32() == state;
}

bool DevObject::isParamChangeLocked(const MemAddrInfo& address, u32 context) const
{
    // Tested first, so other contexts never cost a read of the connection state.
    if (context != kUserContext)
        return false;
    // With the state at 1, a user write to function "Backup" is refused, while one to "DevState"
    // goes through.
    return connectionStateIs(kConnecting) && address.function != "DevState";
}

bool DevObject::isImportParamChangeLocked() const
{
    // An import comes with no context or address to test, so it is refused whole while connecting.
    return connectionStateIs(kConnecting);
}

s32 DevObject::setParam(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    // A missing memory object and a locked parameter give the same code; the caller cannot tell
    // them apart.
    if (!m_memObject || isParamChangeLocked(address, context))
        return KLIB_E_FAIL_S32;
    return m_memObject->setParam(address, value, context);
}

s32 DevObject::setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    // The direct path obeys the same lock.
    if (!m_memObject || isParamChangeLocked(address, context))
        return KLIB_E_FAIL_S32;
    return m_memObject->setParamDirect(address, value, context);
}

s32 DevObject::getParam(const MemAddrInfo& address, KVariant& out) const
{
    return m_memObject ? m_memObject->getParam(address, out) : KLIB_E_FAIL_S32;
}

s32 DevObject::getParamMin(const MemAddrInfo& address, KVariant& out) const
{
    return m_memObject ? m_memObject->getParamMin(address, out) : KLIB_E_FAIL_S32;
}

s32 DevObject::getParamMax(const MemAddrInfo& address, KVariant& out) const
{
    return m_memObject ? m_memObject->getParamMax(address, out) : KLIB_E_FAIL_S32;
}

s32 DevObject::getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative) const
{
    return m_memObject ? m_memObject->getParamDefault(address, out, alternative) : KLIB_E_FAIL_S32;
}

s32 DevObject::setParam(const QString& address, const KVariant& value, u32 context)
{
    const MemAddrInfo* info = getAddr(address);
    return info ? setParam(*info, value, context) : KLIB_E_FAIL_S32;
}

s32 DevObject::setParamDirect(const QString& address, const KVariant& value, u32 context)
{
    const MemAddrInfo* info = getAddr(address);
    return info ? setParamDirect(*info, value, context) : KLIB_E_FAIL_S32;
}

s32 DevObject::getParam(const QString& address, KVariant& out) const
{
    const MemAddrInfo* info = getAddr(address);
    return info ? getParam(*info, out) : KLIB_E_FAIL_S32;
}

s32 DevObject::getParamMin(const QString& address, KVariant& out) const
{
    const MemAddrInfo* info = getAddr(address);
    return info ? getParamMin(*info, out) : KLIB_E_FAIL_S32;
}

s32 DevObject::getParamMax(const QString& address, KVariant& out) const
{
    const MemAddrInfo* info = getAddr(address);
    return info ? getParamMax(*info, out) : KLIB_E_FAIL_S32;
}

s32 DevObject::getParamDefault(const QString& address, KVariant& out, bool alternative) const
{
    const MemAddrInfo* info = getAddr(address);
    return info ? getParamDefault(*info, out, alternative) : KLIB_E_FAIL_S32;
}

s32 DevObject::importData(MMSFUNC::MBDFMMSFieldBlock& block)
{
    if (!m_memObject || isImportParamChangeLocked())
        return KLIB_E_FAIL_S32;
    return m_memObject->importData(block);
}

s32 DevObject::exportData(u32 blockNumber, const QString& name, MMSFUNC::MBDFMMSFieldBlock& out)
{
    // Not held back while connecting, unlike importData.
    return m_memObject ? m_memObject->exportData(blockNumber, name, out) : KLIB_E_FAIL_S32;
}

u32 DevObject::getNumExportDataBlock() const
{
    return m_memObject ? m_memObject->getNumExportDataBlock() : 0;
}

s32 DevObject::registerObserver(const QString& address, QObject& observer, u32 context, const char* slot)
{
    // Queued whatever the observer's thread: the slot runs later from its event loop, never inside
    // the notifier's lock or the call that made the change.
    return m_notifier.registerObserver(address, &observer, context, slot, Qt::QueuedConnection);
}

s32 DevObject::unregisterObserver(const QString& address, QObject& observer, u32 context, const char* slot)
{
    return m_notifier.unregisterObserver(address, &observer, context, slot);
}

s32 DevObject::registerMeterObserver(const QString& meterName, u32 channel, QObject& observer, const char* slot)
{
    // Unlike parameter observers these connect automatically: a slot on the thread that reads the
    // meters out runs at once, with the meter store locked, and delays the other channels while it
    // runs.
    return m_meters ? m_meters->registerObserver(meterName, channel, &observer, slot) : KLIB_E_FAIL_S32;
}

s32 DevObject::unregisterMeterObserver(const QString& meterName, u32 channel, QObject& observer, const char* slot)
{
    return m_meters ? m_meters->unregisterObserver(meterName, channel, &observer, slot) : KLIB_E_FAIL_S32;
}

s32 DevObject::registerObserver(const QString& address, u32 context, const ParamSlot& slot)
{
    return m_notifier.registerObserver(address, context, slot, Qt::QueuedConnection);
}

s32 DevObject::unregisterObserver(const QString& address, u32 context, const ParamSlot& slot)
{
    return m_notifier.unregisterObserver(address, context, slot);
}

s32 DevObject::registerObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot)
{
    QString text;
    // The notifier is keyed by text, so the record is written out first; it shares a key with a
    // text registration only when both texts are equal.
    if (MemAddressParser::constructStrAddr(address, text) < 0)
        return KLIB_E_FAIL_S32;
    return registerObserver(text, context, slot);
}

s32 DevObject::unregisterObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot)
{
    QString text;
    if (MemAddressParser::constructStrAddr(address, text) < 0)
        return KLIB_E_FAIL_S32;
    return unregisterObserver(text, context, slot);
}

s32 DevObject::registerMeterObserver(const QString& meterName, u32 channel, const MeterSlot& slot)
{
    return m_meters ? m_meters->registerObserver(meterName, channel, slot) : KLIB_E_FAIL_S32;
}

s32 DevObject::unregisterMeterObserver(const QString& meterName, u32 channel, const MeterSlot& slot)
{
    return m_meters ? m_meters->unregisterObserver(meterName, channel, slot) : KLIB_E_FAIL_S32;
}

MemMeters* DevObject::getMeters() const
{
    return m_meters;
}

s32 DevObject::checkDirty(const QString& address, u8* out, u32 subscriber) const
{
    const MemAddrInfo* info = getAddr(address);
    if (!info || !m_memObject)
        return KLIB_E_FAIL_S32;
    return m_memObject->checkDirty(*info, out, subscriber);
}

s32 DevObject::setDevInfo(const QString& ipAddress, u16 port)
{
    m_deviceIp = ipAddress;
    m_scpPort = port;
    return 0;
}

s32 DevObject::getDevInfo(HDevInfo& out) const
{
    // Until setDevInfo has given an IP address only the product name is filled in, from the model
    // table; the other fields of out stay as they are.
    if (!m_deviceIp.isEmpty()) {
        out.ipAddress = m_deviceIp;
        out.port = QString::number(m_scpPort);
        // A fallback: rack 3 gives "3", which the deviceid read from the memory then replaces if
        // that item can be read.
        out.deviceid = QString::number(m_rackIndex);
        getDevInfoFromMem(out);
        if (!out.productname.isEmpty())
            return 0;
    }
    // Also reached when the memory yields no product name; the fields already filled are kept.
    const char* modelName = getModelName(m_modelType);
    out.productname = modelName ? QString::fromUtf8(modelName) : QString();
    return 0;
}

void DevObject::getDevInfoFromMem(HDevInfo& out) const
{
    for (const DevInfoItem& item : kDevInfoItems) {
        KVariant value;
        // An item that cannot be read leaves its field alone, so a value set by the caller
        // survives.
        if (getParam(QString::fromLatin1(item.address), value) < 0)
            continue;
        const char* text = value.toString();
        // Copies the text into the QString while value, which may own it, still exists; value ends
        // with this pass.
        out.*item.field = text ? QString::fromUtf8(text) : QString();
    }
}

s32 DevObject::updatePeakHold()
{
    if (!m_meters || !m_memObject)
        return KLIB_E_FAIL_S32;
    KVariant value;
    const s32 read = getParam(kPeakHold, value);
    if (read < 0)
        return read;
    // Any nonzero value turns hold on. A channel clears its peak only when the setting changes, so
    // running this again with the same value keeps the peaks.
    m_meters->setPeakhold(value.toUInt32() != 0);
    return 0;
}

// Ignores the address that paramChanged carries, as Qt lets a slot take fewer arguments, and reads
// the parameter afresh, so several queued changes all end at the current value.
void DevObject::onPeakHoldChanged()
{
    (void)updatePeakHold(); // a memory without the peak-hold parameter keeps the meters' default
}

} // namespace Hlvd
