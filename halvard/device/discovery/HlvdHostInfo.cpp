/*
 * Builds the set-up with which the program announces itself and listens on one interface.
 * createKsdpNetworkSetup parses the caller's texts into locals and writes the caller's structure
 * after all of them have passed. The name and payload it hands over have static storage, so a copy
 * of the structure stays usable after the call.
 */
#include "device/discovery/HlvdHostInfo.h"

#include "vsock/vsock_addrtext.h"
#include "KLIB/klib_status.h"

#include <QStringList>
#include <cstring>
#include <mutex>

namespace {

const u16 kKsdpPort = 54330;
const u32 kAnnounceIntervalMs = 3000;
const char kGroupAddress[] = "239.192.0.64";
// Spelled as single characters so that there is no terminating zero and sizeof gives the name
// length, 8.
const u8 kServiceType[] = {'_', 'k', 'p', 'a', '-', 's', 'c', 'p'};
const char* const kPayloadItems[] = {"Velkor", "Halvard", "K000"};

std::once_flag sExtDataOnce;

} // namespace

u8 HlvdHostInfo::m_extData[32];
u32 HlvdHostInfo::m_extDataSize = 0;
bool HlvdHostInfo::m_isExtDataCreated = false;

const u8* HlvdHostInfo::getExtData(u32& size)
{
    // Concurrent first callers wait here until one of them has finished the build, so none sees a
    // half-filled payload.
    std::call_once(sExtDataOnce, [] {
        u32 offset = 0;
        for (const char* item : kPayloadItems) {
            const u32 length = static_cast<u32>(std::strlen(item));
            // Each item is a length byte followed by its characters without a terminator: 1+6, 1+7
            // and 1+4 make 20 bytes. Changed or added items must keep the total within the 32
            // bytes of m_extData.
            m_extData[offset++] = static_cast<u8>(length);
            std::memcpy(m_extData + offset, item, length);
            offset += length;
        }
        m_extDataSize = offset;
        m_isExtDataCreated = true;
    });
    size = m_extDataSize;
    return m_extData;
}

bool HlvdHostInfo::parseMac(const QString& mac, u8 (&bytes)[6])
{
    // Empty parts are kept so that a stray colon counts: "aa:bb:cc:dd:ee:ff:" gives seven parts
    // and is refused.
    const QStringList parts = mac.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 6)
        return false;
    u8 parsed[6] = {};
    for (int i = 0; i < 6; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 2)
            return false;
        uint value = 0;
        for (const QChar c : part) {
            const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
            if (digit < 0)
                return false;
            // "1f" gives 1 * 16 + 15 = 31; a single digit is accepted too, so "a" gives 10.
            value = value * 16 + static_cast<uint>(digit);
        }
        parsed[i] = static_cast<u8>(value);
    }
    // Copied at the end, so a text that fails halfway leaves the caller's bytes as they were.
    std::memcpy(bytes, parsed, sizeof(parsed));
    return true;
}

s32 HlvdHostInfo::createKsdpNetworkSetup(const QString& mac, const QString& ip, const QString& mask,
                                         T_KSDP_NETWORK_SETUP_PROPERTY& setup)
{
    u8 macBytes[6] = {};
    netc_addr ownAddress = netc_addr_any;
    netc_addr netmask = netc_addr_any;
    netc_addr group = netc_addr_any;
    // A preference or interface text that does not parse must not become a line on the
    // any-address announcing to every network.
    if (!parseMac(mac, macBytes) || vsock_pton(NETC_AF_INET, ip.toLocal8Bit().constData(), &ownAddress) < 0 ||
        vsock_pton(NETC_AF_INET, mask.toLocal8Bit().constData(), &netmask) < 0)
        return KLIB_E_FAIL_S32;
    vsock_pton(NETC_AF_INET, kGroupAddress, &group);

    u32 payloadSize = 0;
    const u8* payload = getExtData(payloadSize);
    setup = T_KSDP_NETWORK_SETUP_PROPERTY();
    setup.mode = 1;
    std::memcpy(setup.macAddress, macBytes, sizeof(macBytes));
    setup.family = 4;
    setup.localAddress = ownAddress;
    setup.netmask = netmask;
    setup.group = group;
    setup.port = kKsdpPort;
    setup.nameLength = sizeof(kServiceType);
    setup.name = kServiceType;
    setup.intervalMs = kAnnounceIntervalMs;
    setup.payloadLength = static_cast<u16>(payloadSize);
    setup.payload = payload;
    return 0;
}
