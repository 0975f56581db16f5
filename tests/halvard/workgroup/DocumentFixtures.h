#pragma once
// Workgroup documents for the tests: the real document over a made-up adapter table (one Ethernet
// adapter, so the workgroup id is known), and member records as heartbeats make them.
#include "workgroup/ModelInfoList.h"
#include "workgroup/WorkgroupData.h"
#include "workgroup/WorkgroupManagerDoc.h"

#include "device/netif/HostInterfaceScan.h"

#include <net/if_arp.h>

namespace wgtest {

// The made-up adapter's MAC, and the workgroup id the document makes of it.
inline constexpr u64 kOwnMac = 0x010203040506ull;
inline constexpr u64 kOwnWorkgroupId = kOwnMac << 16;

inline QList<HostInterface> oneAdapter()
{
    HostInterface item;
    item.name = QStringLiteral("wg0");
    item.index = 7;
    item.linkType = ARPHRD_ETHER;
    item.hardwareAddress = QStringLiteral("01:02:03:04:05:06");
    const char linkLocal[16] = {'\xfe', '\x80', 0, 0, 0, 0, 0, 0, 3, 2, 3, '\xff', '\xfe', 4, 5, 6};
    item.ipv6.append(QByteArray(linkLocal, 16));
    return {item};
}

class TestDocument : public WorkgroupManagerDoc {
public:
    TestDocument() : WorkgroupManagerDoc(nullptr, oneAdapter) {}
};

// A member as a heartbeat makes it: id, model, category (from the model) and nickname.
inline WorkgroupMember memberOf(u64 deviceId, u16 modelCode, const char* nickname = "")
{
    WorkgroupMember member;
    member.deviceId = deviceId;
    member.modelCode = modelCode;
    member.category = (modelCode >= 1 && modelCode <= 3) ? 0 : 1;
    member.nickname = QString::fromUtf8(nickname);
    return member;
}

} // namespace wgtest
