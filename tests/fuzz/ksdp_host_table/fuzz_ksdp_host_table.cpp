// Sequences of announcements (parsed datagrams and many small synthetic hosts, so that the table
// fills), silences that age hosts out and notification passes, read from arbitrary bytes. After
// every step the table must hold each host at most once, count and list the same present hosts,
// and hand back the entries of hosts whose loss it reported.
#include "ksdp/ksdp_hosttable.h"
#include "ksdp/ksdp_packet.h"

#include "KLIB/kbytes.h"
#include "ManualClock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum Step : u8 { Datagram, SmallHost, Silence, Notify, StepCount };

netc_addr ipv4(u8 a, u8 b, u8 c, u8 d)
{
    netc_addr address;
    std::memset(&address, 0, sizeof address);
    address.family = NETC_AF_INET;
    address.addr[0] = a;
    address.addr[1] = b;
    address.addr[2] = c;
    address.addr[3] = d;
    return address;
}

bool sameHost(const _KSDP_HOST_INFO& a, const _KSDP_HOST_INFO& b)
{
    return ksdp_sameAddress(a.address, b.address) && ksdp_sameAddress(a.senderAddress, b.senderAddress);
}

void requireConsistent(const KsdpHostTable& table)
{
    u32 present = 0;
    for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i) {
        const KsdpHostEntry& entry = table.entry(i);
        if (entry.present && !entry.inUse)
            std::abort();
        if (!entry.inUse)
            continue;
        present += entry.present ? 1 : 0;
        for (u32 j = i + 1; j < KSDP_MAX_HOSTS; ++j) {
            if (table.entry(j).inUse && sameHost(entry.info, table.entry(j).info))
                std::abort(); // one host in two entries
        }
    }
    if (table.presentCount() != present || table.presentHost(present) != nullptr)
        std::abort();
    for (u32 i = 0; i < present; ++i) {
        if (table.presentHost(i) == nullptr)
            std::abort();
    }
}

void notify(KsdpHostTable& table)
{
    table.notifyChanges([](const _KSDP_HOST_INFO& host, bool) {
        if (host.payloadLength > KSDP_MAX_PAYLOAD)
            std::abort();
    });
    for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i) {
        const KsdpHostEntry& entry = table.entry(i);
        if (entry.changed || (entry.inUse && !entry.present))
            std::abort(); // every change told, every reported loss freed
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testsupport::ManualClock clock;
    KsdpHostTable table;
    KLIB::ByteReader input(data, size);
    while (!input.atEnd()) {
        const u8 step = input.readU8() % StepCount;
        if (step == Datagram) {
            const u8 sender = input.readU8();
            const u16 length = input.readU16BE();
            const u8* datagram = input.take(length);
            if (datagram == nullptr)
                break;
            _KSDP_HOST_INFO host;
            std::memset(&host, 0, sizeof host);
            if (ksdp_parsePacket(datagram, length, &host) == KSDP_OK) {
                host.senderAddress = ipv4(10, 1, 0, static_cast<u8>(sender % 4));
                table.record(host);
            }
        } else if (step == SmallHost) {
            const u8 number = input.readU8();
            const u8 payload = input.readU8();
            _KSDP_HOST_INFO host;
            std::memset(&host, 0, sizeof host);
            host.family = 4;
            host.address = ipv4(10, 0, 0, number);
            host.senderAddress = ipv4(10, 1, 0, static_cast<u8>(number % 3));
            host.payloadLength = 1;
            host.payload[0] = payload;
            table.record(host);
        } else if (step == Silence) {
            clock.advance(u32(input.readU8()) * 100);
            table.age();
        } else {
            notify(table);
        }
        if (input.failed())
            break;
        requireConsistent(table);
    }
    requireConsistent(table);
    notify(table);
    return 0;
}
