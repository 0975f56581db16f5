// The Ksdp packet parser over arbitrary datagrams. A datagram it accepts must come back from the
// builder as a packet that parses to the same host.
#include "ksdp/ksdp_packet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Runs one input through parse, rebuild and reparse. An accepted datagram fills a host, whose
// fields are copied into an announcement; the packet built from that must parse to the same flags,
// family, address, name and payload. A rejected datagram ends the run early. A failed check
// aborts, which the fuzzer reports as a crash.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the datagram is caught.
    std::vector<u8> datagram(data, data + size);
    _KSDP_HOST_INFO host;
    // Both hosts start zeroed because the comparisons below cover whole arrays, including bytes
    // past nameLength and payloadLength.
    std::memset(&host, 0, sizeof host);
    const s32 result = ksdp_parsePacket(datagram.data(), static_cast<u32>(datagram.size()), &host);
    if (result != KSDP_OK) {
        check(result == KSDP_E_MALFORMED);
        return 0;
    }
    check(size >= KSDP_PACKET_MIN && size <= KSDP_PACKET_MAX);
    check(host.payloadLength <= KSDP_MAX_PAYLOAD);
    // At least, not exactly: an accepted datagram may be longer than its counted parts. A name of
    // 5 and a payload of 10 need 48 bytes.
    check(33u + host.nameLength + host.payloadLength <= size);

    KsdpAnnouncement announcement;
    std::memset(&announcement, 0, sizeof announcement);
    announcement.flags = host.flags;
    announcement.family = host.family;
    announcement.address = host.address;
    std::memcpy(announcement.macAddress, host.macAddress, 6);
    announcement.nameLength = host.nameLength;
    // Borrowed from host, so host must outlive the builder call.
    announcement.name = host.name;
    announcement.payloadLength = host.payloadLength;
    announcement.payload = host.payload;
    u8 packet[KSDP_PACKET_MAX];
    const u32 length = convertShareHostInfo2Packet(announcement, packet, sizeof packet);
    check(length == 33u + host.nameLength + host.payloadLength);
    if (length < KSDP_PACKET_MIN)
        return 0;
    _KSDP_HOST_INFO again;
    std::memset(&again, 0, sizeof again);
    check(ksdp_parsePacket(packet, length, &again) == KSDP_OK);
    check(again.flags == host.flags && again.family == host.family);
    check(std::memcmp(&again.address, &host.address, sizeof host.address) == 0);
    check(again.nameLength == host.nameLength && std::memcmp(again.name, host.name, sizeof host.name) == 0);
    check(again.payloadLength == host.payloadLength &&
          std::memcmp(again.payload, host.payload, sizeof host.payload) == 0);
    return 0;
}
