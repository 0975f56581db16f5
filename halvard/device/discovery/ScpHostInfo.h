#pragma once
// One host event of the discovery library, parsed: address, MAC text, and the three payload
// items (manufacturer, model name, unit-id text). Every read stays inside the host record.
#include "ksdp/ksdp.h"

#include <QString>
#include <QVector>

class ScpHostInfo {
public:
    ScpHostInfo() {}
    virtual ~ScpHostInfo() {}

    // 0, or KLIB_E_FAIL when the host is no IPv4 "_kpa-scp" host or its payload is malformed.
    [[nodiscard]] s32 parseHostInfo(const _KSDP_HOST_INFO* host);

    static bool isScpService(const _KSDP_HOST_INFO* host);
    [[nodiscard]] static s32 getIpv4AddrFromKsdpHostInfo(const _KSDP_HOST_INFO* host, QString& out);
    [[nodiscard]] static s32 getMacAddrFromKsdpHostInfo(const _KSDP_HOST_INFO* host, QString& out);
    [[nodiscard]] s32 parseExtraInfo(const _KSDP_HOST_INFO* host);
    // The payload's three items; fails when an item runs past the payload.
    [[nodiscard]] static s32 getExItemFromKsdpHostInfo(const _KSDP_HOST_INFO* host, QVector<QString>& items);

    // "aa:bb:cc:dd:ee:ff"
    static QString macText(const u8* mac);

    QString m_mac;
    QString m_ipv4;
    QString m_modelName;
    QString m_manufacturer;
    QString m_unitIdText;
    u16 m_port = 49280;
};
