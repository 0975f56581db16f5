// Feeds arbitrary datagrams to the recovery finder's table: the input is split into datagrams of
// the lengths its length bytes give, each arriving on 67 or 6700. The table must keep at most 512
// records, each with a MAC text of 17 characters and the client port that goes with its server
// port, never a host address, and never one MAC twice.
#include "RecoveryFind/recovery_find.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Hardware addresses starting with 0xfe stand for the host's own.
bool isLocalForFuzzing(const uint8_t* mac)
{
    return mac[0] == 0xfe;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto table = std::make_unique<device_set_s>();
    size_t at = 0;
    while (at + 3 <= size) {
        const uint16_t port = (data[at] & 1) != 0 ? RFL_BOOTP_SERVER_PORT : RFL_BOOTP_FAILSAFE_SERVER_PORT;
        size_t length = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        // Each datagram in a buffer of its own, so that a read past it is seen.
        std::unique_ptr<uint8_t[]> datagram(new uint8_t[length + 1]);
        if (length > 0)
            std::memcpy(datagram.get(), data + at, length);
        (void)recovery_find_record_request(table.get(), datagram.get(), length, port, isLocalForFuzzing);
        at += length;
    }
    require(table->count <= RFL_MAX_DEVICES);
    for (uint32_t i = 0; i < table->count; ++i) {
        const device_info_s& device = table->devices[i];
        require(std::strlen(device.mac_text) == 17);
        require(std::strncmp(device.mac_text, "fe:", 3) != 0);
        require((device.bootp_rx_port == 67 && device.bootp_tx_port == 68) ||
                (device.bootp_rx_port == 6700 && device.bootp_tx_port == 6800));
        for (uint32_t j = 0; j < i; ++j)
            require(std::strcmp(device.mac_text, table->devices[j].mac_text) != 0);
    }
    return 0;
}
