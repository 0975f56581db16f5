#pragma once
// The table of hosts heard by Ksdp: 128 fixed entries, each with a 6000 ms lifetime timer and the
// marks that drive the notification of subscribers. A host is identified by its announced address
// together with the address the datagram came from. No lock inside: the service guards it.
#include "KLIB/oswrap_timer.h"
#include "ksdp/ksdp.h"

struct KsdpHostEntry {
    _KSDP_HOST_INFO info;
    T_OSWRAP_TIMER timer; // one-shot, restarted by every packet of the host
    u8 changed;           // subscribers not yet told
    u8 present;
    u8 inUse; // the entry holds a host (present, or lost and not yet reported)
};

class KsdpHostTable {
public:
    KsdpHostTable();

    // Every entry free, addresses the any-address, nothing to report.
    void clear();

    // Takes a packet heard just now: an entry of the same host is updated (changed when its
    // contents differ or it was lost), else the first free entry takes it. Restarts the host's
    // lifetime. True when subscribers have something new to hear. With every entry taken the
    // packet is ignored.
    bool record(const _KSDP_HOST_INFO& host);

    // Present hosts whose lifetime ran out become lost. True when any did.
    bool age();

    // Calls report(info, present) for every changed entry in table order and clears its mark. A
    // lost host's entry is freed once its loss has been reported, so that hosts that came and
    // went cannot keep the table full.
    template <class Report>
    void notifyChanges(Report report)
    {
        for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i) {
            KsdpHostEntry& entry = m_entries[i];
            if (!entry.changed)
                continue;
            report(entry.info, entry.present != 0);
            entry.changed = 0;
            if (!entry.present)
                freeEntry(i);
        }
    }

    // Calls report(info) for every present host in table order.
    template <class Report>
    void forEachPresent(Report report) const
    {
        for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i) {
            if (m_entries[i].present)
                report(m_entries[i].info);
        }
    }

    u32 presentCount() const;
    // The index-th present host in table order, NULL beyond the last.
    const _KSDP_HOST_INFO* presentHost(u32 index) const;
    const KsdpHostEntry& entry(u32 index) const { return m_entries[index]; }

private:
    void freeEntry(u32 index);

    KsdpHostEntry m_entries[KSDP_MAX_HOSTS];
};

// Same family and address bytes (4 or 16) and, for IPv6, the same scope.
bool ksdp_sameAddress(const netc_addr& a, const netc_addr& b);
