/*
 * Holds the heard hosts in a fixed array, where inUse reserves an entry, present says the host is
 * alive and changed marks news about it. record() enters each packet's host and restarts its
 * lifetime, and age() turns expired hosts into lost ones. A lost host keeps its entry until
 * freeEntry() or clear() zeroes it.
 */
#include "ksdp/ksdp_hosttable.h"

#include <cstring>

namespace {
bool sameContents(const _KSDP_HOST_INFO& a, const _KSDP_HOST_INFO& b)
{
    // The arrays and addresses are compared whole, so a differing byte beyond nameLength or
    // payloadLength also counts as a change.
    return std::memcmp(a.magic, b.magic, sizeof a.magic) == 0 && a.flags == b.flags && a.family == b.family &&
           std::memcmp(&a.address, &b.address, sizeof a.address) == 0 &&
           std::memcmp(a.macAddress, b.macAddress, sizeof a.macAddress) == 0 && a.nameLength == b.nameLength &&
           std::memcmp(a.name, b.name, sizeof a.name) == 0 && a.payloadLength == b.payloadLength &&
           std::memcmp(a.payload, b.payload, sizeof a.payload) == 0 &&
           std::memcmp(&a.localAddress, &b.localAddress, sizeof a.localAddress) == 0 &&
           std::memcmp(&a.senderAddress, &b.senderAddress, sizeof a.senderAddress) == 0;
}
} // namespace

bool ksdp_sameAddress(const netc_addr& a, const netc_addr& b)
{
    if (a.family != b.family)
        return false;
    if (a.family == NETC_AF_INET6)
        return std::memcmp(a.addr, b.addr, 16) == 0 && a.scopeId == b.scopeId;
    return std::memcmp(a.addr, b.addr, 4) == 0;
}

KsdpHostTable::KsdpHostTable()
{
    clear();
}

void KsdpHostTable::clear()
{
    for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i)
        freeEntry(i);
}

void KsdpHostTable::freeEntry(u32 index)
{
    KsdpHostEntry& entry = m_entries[index];
    // All zero: a stopped timer and the any-address everywhere.
    std::memset(&entry, 0, sizeof entry);
}

bool KsdpHostTable::record(const _KSDP_HOST_INFO& host)
{
    KsdpHostEntry* target = nullptr;
    for (KsdpHostEntry& entry : m_entries) {
        // A host is identified by announced and source address together; the same announcement
        // from another source takes a second entry.
        if (entry.inUse && ksdp_sameAddress(entry.info.address, host.address) &&
            ksdp_sameAddress(entry.info.senderAddress, host.senderAddress)) {
            target = &entry;
            break;
        }
    }
    if (target == nullptr) {
        for (KsdpHostEntry& entry : m_entries) {
            if (!entry.inUse) {
                target = &entry;
                break;
            }
        }
        if (target == nullptr)
            return false;
        target->inUse = 1;
        // Not present yet, so the test below marks a new host as changed, just as it does a lost
        // one that returns.
        target->present = 0;
    }
    if (!target->present || !sameContents(target->info, host))
        target->changed = 1;
    target->present = 1;
    std::memcpy(&target->info, &host, sizeof host);
    // Restarted even by an identical packet: heard at 0 and 4000 ms, a host expires at 10000 ms.
    oswrap_svcStartOneshotTimerMs(&target->timer, KSDP_HOST_LIFETIME_MS);
    // Also true for a repeated packet while an earlier change is still marked; false means either
    // no news or a full table.
    return target->changed != 0;
}

bool KsdpHostTable::age()
{
    bool anyLost = false;
    for (KsdpHostEntry& entry : m_entries) {
        // Testing present first reports each loss once.
        if (entry.present && oswrap_svcCheckOneshotTimerMs(&entry.timer) == OSWRAP_TIMER_TIME_REACHED) {
            entry.present = 0;
            entry.changed = 1;
            anyLost = true;
        }
    }
    return anyLost;
}

u32 KsdpHostTable::presentCount() const
{
    u32 count = 0;
    for (const KsdpHostEntry& entry : m_entries)
        count += entry.present ? 1 : 0;
    return count;
}

const _KSDP_HOST_INFO* KsdpHostTable::presentHost(u32 index) const
{
    for (const KsdpHostEntry& entry : m_entries) {
        if (!entry.present)
            continue;
        // index counts present entries only: with entries 0 and 2 present, index 1 yields entry 2.
        if (index == 0)
            return &entry.info;
        --index;
    }
    return nullptr;
}
