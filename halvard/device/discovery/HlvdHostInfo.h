#pragma once
// The application's own Ksdp announcement: the line set-up for the chosen interface (announce
// and listen on port 54330, service "_kpa-scp", every 3000 ms) and the program's payload of three
// items: "Velkor", "Halvard", "K000".
#include "ksdp/ksdp.h"

#include <QString>

typedef _T_KSDP_NETWORK_SETUP_PROPERTY T_KSDP_NETWORK_SETUP_PROPERTY;

class HlvdHostInfo {
public:
    // 0, or KLIB_E_FAIL when the MAC text is not six hexadecimal bytes or the address or mask
    // is no IPv4 text (the set-up is then left as it was).
    [[nodiscard]] static s32 createKsdpNetworkSetup(const QString& mac, const QString& ip, const QString& mask,
                                                    T_KSDP_NETWORK_SETUP_PROPERTY& setup);
    // The program-wide payload, built on first use.
    static const u8* getExtData(u32& size);
    // The six bytes of "aa:bb:cc:dd:ee:ff" (either case); false when it is not such a text.
    static bool parseMac(const QString& mac, u8 (&bytes)[6]);

private:
    static u8 m_extData[32];
    static u32 m_extDataSize;
    static bool m_isExtDataCreated;
};
