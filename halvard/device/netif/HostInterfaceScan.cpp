/*
 * Folds the system's flat list of interface addresses into one record per interface. The list has
 * a separate entry for each address, so every entry first finds or creates its record by base name
 * and then adds what its address family provides. The result is copied into Qt types before the
 * system list is freed, and is sorted by index at the end. A failed query gives an empty list.
 */
#include "device/netif/HostInterfaceScan.h"

#include <algorithm>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// The caller must pass an IPv4 socket address, as the cast does not check the family.
QString ipv4Text(const sockaddr* address)
{
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr)
        return QString();
    return QString::fromLatin1(text);
}

// The interface a getifaddrs name belongs to: aliases carry a ":label" after it.
QString baseName(const char* name)
{
    const QString text = QString::fromLocal8Bit(name);
    const int colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? text : text.left(colon);
}

// The reference points into the list and is only good until the next record is appended.
HostInterface& recordFor(QList<HostInterface>& list, const QString& name)
{
    for (HostInterface& item : list) {
        if (item.name == name)
            return item;
    }
    HostInterface added;
    added.name = name;
    // if_nametoindex gives 0 for a name it cannot resolve; a link-layer entry may still supply the
    // index later.
    added.index = static_cast<int>(if_nametoindex(name.toLocal8Bit().constData()));
    list.append(added);
    return list.last();
}

} // namespace

QString hardwareAddressText(const unsigned char* bytes, int length)
{
    QString text;
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            text += QLatin1Char(':');
        // Two digits with a leading zero: bytes 0x0a and 0x1b become "0A:1B".
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QList<HostInterface> scanHostInterfaces()
{
    QList<HostInterface> list;
    ifaddrs* first = nullptr;
    if (getifaddrs(&first) != 0)
        return list;
    for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr)
            continue;
        const bool alias = QByteArray(entry->ifa_name).contains(':');
        HostInterface& item = recordFor(list, baseName(entry->ifa_name));
        // Flags come from the interface's own entries, so an alias such as "eth0:1" adds its
        // address without changing the state of "eth0".
        if (!alias) {
            item.up = (entry->ifa_flags & IFF_UP) != 0;
            item.running = (entry->ifa_flags & IFF_RUNNING) != 0;
            item.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
            item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        }
        // An entry without an address has still created its record and set the flags.
        if (entry->ifa_addr == nullptr)
            continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // The reported length is capped at the size of the address array, so the conversion
            // cannot read past it.
            const int length = std::min<int>(link->sll_halen, static_cast<int>(sizeof(link->sll_addr)));
            item.hardwareAddress = hardwareAddressText(link->sll_addr, length);
            if (link->sll_ifindex > 0)
                item.index = link->sll_ifindex;
            item.linkType = link->sll_hatype;
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            const QString mask = entry->ifa_netmask != nullptr ? ipv4Text(entry->ifa_netmask) : QString();
            item.ipv4.append(qMakePair(ipv4Text(entry->ifa_addr), mask));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            item.ipv6.append(QByteArray(reinterpret_cast<const char*>(in6->sin6_addr.s6_addr), 16));
        }
    }
    freeifaddrs(first);
    // Stable, so records with equal indices keep the order in which the system first named them.
    std::stable_sort(list.begin(), list.end(),
                     [](const HostInterface& a, const HostInterface& b) { return a.index < b.index; });
    return list;
}
