/*
 * Turns a raw host record from the discovery library into the texts the registry works with.
 * parseHostInfo checks the address family and service name, then fills in address, MAC and payload
 * items in that order, stopping at the first failure. Fields set before a failure keep their new
 * values, so the object is meant for use after a 0 result.
 */
#include "device/discovery/ScpHostInfo.h"

#include "vsock/vsock_addrtext.h"
#include "KLIB/klib_status.h"

#include <cstring>

namespace {

const char kScpService[] = "_kpa-scp";
const u32 kScpServiceLength = 8;
const int kItemCount = 3;

} // namespace

bool ScpHostInfo::isScpService(const _KSDP_HOST_INFO* host)
{
    // The length is tested before the bytes are compared. Just the first eight bytes count, so a
    // longer name that begins with the service name passes as well.
    return host != nullptr && host->nameLength >= kScpServiceLength &&
           std::memcmp(host->name, kScpService, kScpServiceLength) == 0;
}

QString ScpHostInfo::macText(const u8* mac)
{
    QString text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += QLatin1Char(':');
        text += QStringLiteral("%1").arg(mac[i], 2, 16, QLatin1Char('0'));
    }
    return text;
}

s32 ScpHostInfo::getIpv4AddrFromKsdpHostInfo(const _KSDP_HOST_INFO* host, QString& out)
{
    if (host == nullptr)
        return KLIB_E_FAIL_S32;
    char text[16] = {};
    if (vsock_ntop(&host->address, text, sizeof(text)) < 0)
        return KLIB_E_FAIL_S32;
    text[sizeof(text) - 1] = 0;
    out = QString::fromUtf8(text);
    return 0;
}

s32 ScpHostInfo::getMacAddrFromKsdpHostInfo(const _KSDP_HOST_INFO* host, QString& out)
{
    if (host == nullptr)
        return KLIB_E_FAIL_S32;
    out = macText(host->macAddress);
    return 0;
}

s32 ScpHostInfo::getExItemFromKsdpHostInfo(const _KSDP_HOST_INFO* host, QVector<QString>& items)
{
    if (host == nullptr)
        return KLIB_E_FAIL_S32;
    // The announced length is capped at the size of the array, so a larger claim cannot lead the
    // walk below out of the record.
    const u32 length = host->payloadLength < sizeof(host->payload) ? host->payloadLength : sizeof(host->payload);
    if (length == 0)
        return KLIB_E_FAIL_S32;
    QVector<QString> found;
    u32 offset = 0;
    for (int i = 0; i < kItemCount; ++i) {
        if (offset >= length)
            return KLIB_E_FAIL_S32;
        const u32 itemLength = host->payload[offset];
        // An item that runs past the payload makes the whole packet suspect.
        if (itemLength > length - offset - 1)
            return KLIB_E_FAIL_S32;
        // A length byte is at most 255, so a zero always remains after the text. A zero inside an
        // item ends its string early, yet offset still moves on by the full item length.
        char text[256] = {};
        std::memcpy(text, host->payload + offset + 1, itemLength);
        found.append(QString::fromUtf8(text));
        offset += 1 + itemLength;
    }
    items.swap(found); // a swap, not a copy: gcc at -O2 sees a null dereference inside QVector's copy
    return 0;
}

s32 ScpHostInfo::parseExtraInfo(const _KSDP_HOST_INFO* host)
{
    QVector<QString> items;
    if (getExItemFromKsdpHostInfo(host, items) != 0)
        return KLIB_E_FAIL_S32;
    m_manufacturer = items[0];
    m_modelName = items[1];
    m_unitIdText = items[2];
    return 0;
}

s32 ScpHostInfo::parseHostInfo(const _KSDP_HOST_INFO* host)
{
    if (host == nullptr || host->address.family != NETC_AF_INET || !isScpService(host))
        return KLIB_E_FAIL_S32;
    if (getIpv4AddrFromKsdpHostInfo(host, m_ipv4) != 0)
        return KLIB_E_FAIL_S32;
    if (getMacAddrFromKsdpHostInfo(host, m_mac) != 0)
        return KLIB_E_FAIL_S32;
    return parseExtraInfo(host);
}
