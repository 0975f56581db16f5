#pragma once
// What the system reports about its network interfaces (getifaddrs), folded into one record per
// interface: label aliases such as "eth0:1" belong to "eth0", the hardware address comes from the
// link-layer entry, every IPv4 entry is kept with its netmask. Interfaces are in index order.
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
    QList<QPair<QString, QString>> ipv4; // (address, netmask), in the system's order
};

QList<HostInterface> scanHostInterfaces();

// "AA:BB:..." of the given bytes.
QString hardwareAddressText(const unsigned char* bytes, int length);
