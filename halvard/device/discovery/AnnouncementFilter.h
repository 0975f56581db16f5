#pragma once
// Which announcements the registry may believe. A rack is taken only from a datagram that came
// from the address it announces, inside the subnet of the interface we browse on; our own
// announcements (our address or our MAC) are never racks. Without an interface nothing passes.
#include "ksdp/ksdp.h"

#include <QString>

class AnnouncementFilter {
public:
    // false (and the filter cleared) when the texts do not parse.
    bool configure(const QString& mac, const QString& ip, const QString& mask);
    void clear();
    bool isConfigured() const { return m_configured; }
    bool accepts(const _KSDP_HOST_INFO& host) const;

private:
    bool m_configured = false;
    u32 m_address = 0; // host order
    u32 m_mask = 0;
    u8 m_mac[6] = {};
};
