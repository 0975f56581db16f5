#pragma once
// The interface list as `ip -j addr` reports it, filtered the way the application filters its
// own: no loopback, a hardware address that is neither empty nor all zeros, IPv4 entries only.
#include "device/netif/HNetInfo.h"

#include <QList>
#include <string>

namespace netiftest {

// False with a reason when `ip` could not run or its output did not parse.
bool ipAddrRecords(QList<HNetInfo>& out, std::string& why);

std::string describe(const HNetInfo& info);
// One described record per line.
std::string listText(const QList<HNetInfo>& list);

// Runs `ip` with the arguments; false with its error text when it fails.
bool runIp(const std::vector<std::string>& arguments, std::string& why);

} // namespace netiftest
