#pragma once
// What the system reports about its network interfaces (getifaddrs), folded into one record per
// interface: label aliases such as "eth0:1" belong to "eth0", the hardware address comes from the
// link-layer entry, every IPv4 entry is kept with its netmask, every IPv6 entry with its 16 bytes.
// Interfaces are in index order.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct HostInterface {
    QString name;
    QString hardwareAddress; // upper-case hex pairs joined by ":", empty when the link has none
    bool up = false;
    bool running = false;
    bool multicast = false;
    bool loopback = false;
    int index = 0;
    int linkType = -1;                   // ARPHRD_* of the link-layer entry (1 Ethernet, 772 loopback), -1 when none
    QList<QPair<QString, QString>> ipv4; // (address, netmask), in the system's order
    QList<QByteArray> ipv6;              // 16 bytes each in network order, in the system's order
};

QList<HostInterface> scanHostInterfaces();

// "AA:BB:..." of the given bytes.
QString hardwareAddressText(const unsigned char* bytes, int length);
