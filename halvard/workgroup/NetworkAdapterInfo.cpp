/*
 * Keeps a list of heap-allocated records, one per link-local IPv6 address of the host's
 * non-loopback interfaces, built from what the scanner returns. Construction fills the list,
 * lookups by index, address or MAC search it under a recursive lock, and isChangedNIC scans again
 * and swaps the new list in if it differs. Lists hold bare pointers, so a record obtained from
 * here is dead after the next rebuild.
 */
#include "workgroup/NetworkAdapterInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <net/if_arp.h>

namespace {

std::string addressText(const u8* address)
{
    // Seven groups of four digits and a colon, the last group's four digits and the terminator
    // make exactly 40 characters. Zeros are written out, never shortened to "::".
    char text[8 * 5] = {};
    int used = 0;
    for (int group = 0; group < 8; ++group) {
        used += std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used),
                              group < 7 ? "%02x%02x:" : "%02x%02x", address[2 * group], address[2 * group + 1]);
    }
    return std::string(text);
}

u64 macFromText(const QString& text)
{
    u64 mac = 0;
    const QStringList bytes = text.split(QLatin1Char(':'));
    // Anything but six parts yields 0, which the lookup by MAC treats as no address. A part that
    // is not hexadecimal counts as 0.
    if (bytes.size() != 6)
        return 0;
    for (const QString& byte : bytes)
        mac = (mac << 8) | (byte.toUInt(nullptr, 16) & 0xFF);
    return mac;
}

std::wstring wideName(const std::string& name)
{
    return QString::fromLocal8Bit(name.c_str()).left(255).toStdWString();
}

} // namespace

NetworkAdapterInfo::NetworkAdapterInfo() : NetworkAdapterInfo(scanHostInterfaces) {}

NetworkAdapterInfo::NetworkAdapterInfo(InterfaceScanner scanner) : m_scanner(std::move(scanner))
{
    // The result is dropped on purpose: an object without a usable adapter is still valid and
    // simply answers 0, null or empty.
    static_cast<void>(init());
}

NetworkAdapterInfo::~NetworkAdapterInfo()
{
    deleteNicInfo(m_adapters);
}

bool NetworkAdapterInfo::buildAdapterList(const QList<HostInterface>& interfaces, AdapterList& list)
{
    for (const HostInterface& item : interfaces) {
        if (item.loopback)
            continue;
        for (const QByteArray& address : item.ipv6) {
            // The size is tested first so that the two prefix bytes are read only from a full
            // 16-byte address.
            const auto* bytes = reinterpret_cast<const u8*>(address.constData());
            if (address.size() != 16 || bytes[0] != 0xfe || bytes[1] != 0x80)
                continue;
            auto* record = new AdapterData;
            std::memcpy(record->linkLocalAddress, bytes, 16);
            record->name = item.name.toLocal8Bit().toStdString();
            record->description = record->name;
            record->addressText = addressText(bytes);
            list.push_back(record);
        }
    }
    // The second pass adds MAC and index to records made by the first, matched by name and for
    // Ethernet links only. The result is true once at least one record was completed.
    bool filled = false;
    for (const HostInterface& item : interfaces) {
        if (item.linkType != ARPHRD_ETHER)
            continue;
        const std::string name = item.name.toLocal8Bit().toStdString();
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const AdapterData* record) { return record->name == name; });
        if (found == list.end())
            continue;
        (*found)->macAddress = macFromText(item.hardwareAddress);
        (*found)->interfaceIndex = static_cast<u32>(item.index);
        filled = true;
    }
    return filled;
}

bool NetworkAdapterInfo::init()
{
    MyLockHolder hold(m_lock);
    deleteNicInfo(m_adapters);
    std::memset(m_textArea, 0, sizeof(m_textArea));
    return buildAdapterList(m_scanner(), m_adapters);
}

// Records already in list are deleted first, so it must own them. Afterwards the caller owns the
// new ones and either frees them with deleteNicInfo or passes them to setNicInfo.
bool NetworkAdapterInfo::createNicInfo(AdapterList& list)
{
    MyLockHolder hold(m_lock);
    deleteNicInfo(list);
    std::memset(m_textArea, 0, sizeof(m_textArea));
    return buildAdapterList(m_scanner(), list);
}

void NetworkAdapterInfo::deleteNicInfo()
{
    MyLockHolder hold(m_lock);
    deleteNicInfo(m_adapters);
}

// Takes no lock itself; the methods that rebuild the shared list hold it around this call.
void NetworkAdapterInfo::deleteNicInfo(AdapterList& list)
{
    for (AdapterData* record : list)
        delete record;
    list.clear();
}

// Takes over the records, not copies of them, so the caller must not free them afterwards.
// Pointers obtained from getNicInfo must not come back this way, as they are deleted before the
// assignment. Null just empties the list.
void NetworkAdapterInfo::setNicInfo(AdapterList* list)
{
    MyLockHolder hold(m_lock);
    deleteNicInfo(m_adapters);
    if (list != nullptr)
        m_adapters = *list;
}

void NetworkAdapterInfo::getNicInfo(AdapterList& list) const
{
    // Copies pointers only; the records still belong to this object.
    list = m_adapters;
}

NetworkAdapterInfo::AdapterData* NetworkAdapterInfo::currentAdapter()
{
    // The index is not adjusted when the list is rebuilt, so it can point past the end of a
    // shorter one.
    if (m_currentIndex < 0 || static_cast<size_t>(m_currentIndex) >= m_adapters.size())
        return nullptr;
    return m_adapters[static_cast<size_t>(m_currentIndex)];
}

u64 NetworkAdapterInfo::getCurrentMACAddress()
{
    MyLockHolder hold(m_lock);
    const AdapterData* current = currentAdapter();
    return current == nullptr ? 0 : current->macAddress;
}

u32 NetworkAdapterInfo::getCurrentInterfaceIndex()
{
    MyLockHolder hold(m_lock);
    const AdapterData* current = currentAdapter();
    return current == nullptr ? 0 : current->interfaceIndex;
}

std::wstring NetworkAdapterInfo::getCurrentInterfaceName()
{
    MyLockHolder hold(m_lock);
    const AdapterData* current = currentAdapter();
    return current == nullptr ? std::wstring() : wideName(current->name);
}

std::wstring NetworkAdapterInfo::getInterfaceName(u32 interfaceIndex)
{
    MyLockHolder hold(m_lock);
    for (const AdapterData* record : m_adapters) {
        if (record->interfaceIndex == interfaceIndex)
            return wideName(record->name);
    }
    return std::wstring();
}

u32 NetworkAdapterInfo::getNumOfAdapter()
{
    MyLockHolder hold(m_lock);
    return static_cast<u32>(m_adapters.size());
}

NetworkAdapterInfo::AdapterData* NetworkAdapterInfo::getAdapterData(int i)
{
    MyLockHolder hold(m_lock);
    if (i < 0 || static_cast<size_t>(i) >= m_adapters.size())
        return nullptr;
    return m_adapters[static_cast<size_t>(i)];
}

int NetworkAdapterInfo::getAdapterDataIndex(const u8* address)
{
    MyLockHolder hold(m_lock);
    if (address == nullptr)
        return -1;
    for (size_t i = 0; i < m_adapters.size(); ++i) {
        if (std::memcmp(m_adapters[i]->linkLocalAddress, address, 16) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int NetworkAdapterInfo::getAdapterDataIndex(u64 mac)
{
    MyLockHolder hold(m_lock);
    // macFromText gives 0 for unreadable text, so 0 must not match a record.
    if (mac == 0)
        return -1;
    for (size_t i = 0; i < m_adapters.size(); ++i) {
        if (m_adapters[i]->macAddress == mac)
            return static_cast<int>(i);
    }
    return -1;
}

u64 NetworkAdapterInfo::IPAdrsToMacAdr(const u8* address)
{
    // Undoes the forming of an interface identifier from a MAC: flips the universal/local bit back
    // and leaves out bytes 11 and 12, the inserted ff fe. An address ending in 0211:22ff:fe33:4455
    // gives 0x001122334455. Those two bytes are not checked, so an identifier formed otherwise
    // yields a number that is no MAC. address must hold 16 bytes.
    const u8 bytes[6] = {
        static_cast<u8>(address[8] ^ 0x02), address[9], address[10], address[13], address[14], address[15]};
    u64 mac = 0;
    for (u8 byte : bytes)
        mac = (mac << 8) | byte;
    return mac;
}

bool NetworkAdapterInfo::isChangedNIC()
{
    MyLockHolder hold(m_lock);
    AdapterList fresh;
    // Locks m_lock a second time on this thread, which works only because the mutex is recursive.
    static_cast<void>(createNicInfo(fresh));
    // With equal sizes, a change means a fresh MAC that the old list lacks. A different order,
    // name or interface index alone does not count.
    bool changed = fresh.size() != m_adapters.size();
    for (size_t i = 0; !changed && i < fresh.size(); ++i) {
        const u64 mac = fresh[i]->macAddress;
        changed = std::none_of(m_adapters.begin(), m_adapters.end(),
                               [mac](const AdapterData* own) { return own->macAddress == mac; });
    }
    if (changed) {
        // The records now belong to m_adapters, so fresh must not be freed on this path, unlike
        // the one below.
        setNicInfo(&fresh);
        return true;
    }
    deleteNicInfo(fresh);
    return false;
}
