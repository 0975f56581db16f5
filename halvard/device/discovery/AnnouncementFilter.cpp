/*
 * Turns the browsing interface's MAC, address and mask texts into binary values once, then tests
 * each host record against them. configure clears first, so a text that fails to parse leaves a
 * filter that refuses all hosts until a later configure succeeds. The class takes no lock itself;
 * ScpRecorder guards its own filter with its mutex.
 */
#include "device/discovery/AnnouncementFilter.h"

#include "device/discovery/HlvdHostInfo.h"
#include "KLIB/kbytes.h"
#include "vsock/vsock_addrtext.h"

#include <cstring>

namespace {

u32 ipv4Word(const netc_addr& address)
{
    return KLIB::ByteReader(address.addr, 4).readU32BE();
}

bool parseIpv4(const QString& text, u32& word)
{
    netc_addr address = netc_addr_any;
    if (vsock_pton(NETC_AF_INET, text.toLocal8Bit().constData(), &address) < 0)
        return false;
    word = ipv4Word(address);
    return true;
}

} // namespace

bool AnnouncementFilter::configure(const QString& mac, const QString& ip, const QString& mask)
{
    clear();
    u8 macBytes[6] = {};
    u32 address = 0;
    u32 netmask = 0;
    if (!HlvdHostInfo::parseMac(mac, macBytes) || !parseIpv4(ip, address) || !parseIpv4(mask, netmask))
        return false;
    std::memcpy(m_mac, macBytes, sizeof(m_mac));
    m_address = address;
    m_mask = netmask;
    m_configured = true;
    return true;
}

void AnnouncementFilter::clear()
{
    m_configured = false;
    m_address = 0;
    m_mask = 0;
    std::memset(m_mac, 0, sizeof(m_mac));
}

bool AnnouncementFilter::accepts(const _KSDP_HOST_INFO& host) const
{
    if (!m_configured)
        return false;
    if (host.address.family != NETC_AF_INET || host.senderAddress.family != NETC_AF_INET)
        return false;
    const u32 announced = ipv4Word(host.address);
    if (announced != ipv4Word(host.senderAddress))
        return false;
    if ((announced & m_mask) != (m_address & m_mask))
        return false;
    if (announced == m_address || std::memcmp(host.macAddress, m_mac, sizeof(m_mac)) == 0)
        return false;
    return true;
}
