#pragma once
// One IPv4 address of a host interface, with texts ready for display and for the discovery
// set-up. An empty record has empty texts, false flags and index 0.
#include "KLIB/ktypes.h"

#include <QString>

struct HNetInfo {
    QString name;    // the interface's name
    QString mac;     // hardware address, "AA:BB:CC:DD:EE:FF"
    QString ipv4;    // dotted decimal
    QString netmask; // dotted decimal
    bool up = false;
    bool running = false;
    bool multicast = false;
    s32 index = 0;
};
