/*
 * Filters the host's interfaces down to the usable ones and lists them once per IPv4 address.
 * getNetInfo and getNetInfoList scan the system afresh on each call and leave the work to
 * netInfoFrom and findNetInfo, which use only the list they are given.
 */
#include "device/netif/NetworkInterface.h"

bool NetworkInterface::isUsable(const HostInterface& item)
{
    if (item.loopback || item.name.isEmpty())
        return false;
    // An all-zero hardware address counts as having none.
    return !item.hardwareAddress.isEmpty() && item.hardwareAddress != QLatin1String("00:00:00:00:00:00");
}

QList<HNetInfo> NetworkInterface::netInfoFrom(const QList<HostInterface>& interfaces)
{
    QList<HNetInfo> list;
    for (const HostInterface& item : interfaces) {
        if (!isUsable(item))
            continue;
        // An interface without an IPv4 address yields no record; one with two yields two that
        // differ only in address and netmask.
        for (const auto& address : item.ipv4) {
            HNetInfo info;
            info.name = item.name;
            info.mac = item.hardwareAddress;
            info.ipv4 = address.first;
            info.netmask = address.second;
            info.up = item.up;
            info.running = item.running;
            info.multicast = item.multicast;
            info.index = item.index;
            list.append(info);
        }
    }
    return list;
}

QList<HNetInfo> NetworkInterface::getNetInfoList()
{
    return netInfoFrom(scanHostInterfaces());
}

HNetInfo NetworkInterface::getNetInfo(const QString& mac, const QString& ip)
{
    return findNetInfo(getNetInfoList(), mac, ip);
}

HNetInfo NetworkInterface::findNetInfo(const QList<HNetInfo>& list, const QString& mac, const QString& ip)
{
    if (mac.isEmpty())
        return HNetInfo();
    for (const HNetInfo& info : list) {
        // Texts are compared exactly, so the MAC must be in the upper-case form of
        // hardwareAddressText. With an empty ip, the first address listed for that MAC wins.
        if (info.mac == mac && (ip.isEmpty() || info.ipv4 == ip))
            return info;
    }
    return HNetInfo();
}

bool NetworkInterface::isValidInterface(const HNetInfo& info)
{
    return info.up && info.running && info.multicast;
}

QList<QNetworkInterface> NetworkInterface::getInterfaceList()
{
    QList<QNetworkInterface> list;
    for (const HostInterface& item : scanHostInterfaces()) {
        if (!isUsable(item))
            continue;
        const QNetworkInterface qtInterface = QNetworkInterface::interfaceFromName(item.name);
        // The same Qt interface is repeated per address, matching the number of records
        // netInfoFrom makes from the same scan.
        for (int i = 0; i < item.ipv4.size(); ++i)
            list.append(qtInterface);
    }
    return list;
}
