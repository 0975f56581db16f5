#pragma once
// The host's interfaces that can reach racks: not loopback, with a hardware address, one record
// per IPv4 address. The document keeps its chosen interface by MAC and IPv4 texts and finds it
// again with getNetInfo; dialogs offer only interfaces that pass isValidInterface.
#include "device/netif/HNetInfo.h"
#include "device/netif/HostInterfaceScan.h"

#include <QList>
#include <QNetworkInterface>
#include <QObject>

class NetworkInterface : public QObject {
    Q_OBJECT
public:
    static QList<HNetInfo> getNetInfoList();
    // The first record with this MAC text and, unless ip is empty, this address; an empty
    // record when mac is empty or nothing matches.
    static HNetInfo getNetInfo(const QString& mac, const QString& ip);
    // Up, running and able to multicast.
    static bool isValidInterface(const HNetInfo& info);
    // The usable interfaces, one entry per IPv4 address.
    static QList<QNetworkInterface> getInterfaceList();

    // The records of a given interface list, filtered as getNetInfoList filters the host's.
    static QList<HNetInfo> netInfoFrom(const QList<HostInterface>& interfaces);
    static bool isUsable(const HostInterface& item);
    // getNetInfo's search over a given list.
    static HNetInfo findNetInfo(const QList<HNetInfo>& list, const QString& mac, const QString& ip);
};
