// Feeds received bytes to the routing device set and the template reader.
//
// First byte even: the rest is a run of datagrams, each a u16 length (big-endian) and its bytes,
// dispatched by the device set as received from the device's port (or another port when the
// length's top bit is set) while four requests wait with seqnums 0 to 3: the size check, the
// seqnum match, the device's source-port check, the status mapping and the completions run.
//
// First byte odd: the rest is a template message (size field set to its length, in a heap buffer
// of exactly that length); every template of the list is read into a model flow with its channel
// list, and every unattached channel list is read, each walk bounded as the caller must.
#include "env/nt_log.h"
#include "routing/libs/lib_crcp/crcp_rx_template_flow.h"
#include "routing/model/nrm_rxflow.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_devices.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t kDevicePort = 4440;
constexpr int kWalkBound = 256;

volatile uint32_t g_sink;

struct SetUnderTest {
    nr_devices* devices = nullptr;
    nr_device* device = nullptr;
    zup_sockaddr from{};
    zup_sockaddr stranger{};
};

void onComplete(nr_device*, nr_request_id, uint32_t result)
{
    g_sink = g_sink + result;
}

SetUnderTest& set()
{
    static SetUnderTest s = [] {
        SetUnderTest made;
        nt_logto(0);
        if (nr_devices_new(nullptr, &made.devices) != ZUP_ERR_SUCCESS ||
            nr_device_new_record(made.devices, 1, "fuzz", &made.device) != ZUP_ERR_SUCCESS)
            std::abort();
        if (zup_sockaddr_init(&made.from, AF_INET, "127.0.0.1", kDevicePort) != ZUP_ERR_SUCCESS ||
            zup_sockaddr_init(&made.stranger, AF_INET, "127.0.0.1", kDevicePort + 1) != ZUP_ERR_SUCCESS)
            std::abort();
        nr_device_addresses_set_address_at_index(nr_device_get_sockaddrs(made.device), 0, &made.from);
        return made;
    }();
    return s;
}

void datagrams(const uint8_t* data, size_t size)
{
    SetUnderTest& s = set();
    for (uint16_t seqnum = 0; seqnum < 4; ++seqnum) {
        nr_request_id id = ORVIK_NULL_REQUEST_ID;
        if (nr_devices_allocate_request(s.devices, s.device, onComplete, &id) == ZUP_ERR_SUCCESS)
            static_cast<nr_request*>(id)->seqnum = seqnum;
    }
    s.device->state = NR_DEVICE_STATE_RESOLVED;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint16_t word = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        size_t length = word & 0x7FFF;
        if (length > size - at)
            length = size - at;
        std::unique_ptr<uint8_t[]> datagram(new uint8_t[length ? length : 1]);
        if (length)
            std::memcpy(datagram.get(), data + at, length);
        nr_devices_dispatch_datagram(s.devices, datagram.get(), length, (word & 0x8000) ? &s.stranger : &s.from);
        at += length;
    }
    for (uint32_t i = 0; i < nr_devices_get_request_limit(s.devices); ++i)
        nr_devices_cancel_request(s.devices, &s.devices->requests[i]);
}

void templates(const uint8_t* data, size_t size)
{
    if (size < NGCP_HEAD_SIZE || size > 0xFFFF)
        return;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    std::memcpy(bytes.get(), data, size);
    ngcp_packet* packet = ngcp_packet_at(bytes.get());
    ngcp_set_size(packet, static_cast<uint16_t>(size));
    static nrm_rxflow_memory* memory = nrm_rxflow_memory_new(8, 2, 64);
    static auto* channels = new crcp_rx_template_chans;
    const crcp_rx_template_limits limits{64, 2};
    int steps = 0;
    for (const crcp_rx_template* t = crcp_rx_template_next_flow(packet, nullptr); t && steps < kWalkBound;
         t = crcp_rx_template_next_flow(packet, t), ++steps) {
        channels->count = CRCP_RX_TEMPLATE_CHANS_MAX;
        const zup_error_t result = crcp_rx_template_read_flow(packet, t, &memory->flow, &limits, channels);
        g_sink = g_sink + static_cast<uint32_t>(result) + memory->flow.num_interfaces + std::strlen(memory->flow.name) +
                 std::strlen(memory->flow.tx_device) + std::strlen(memory->flow.tx_flow);
        for (uint32_t i = 0; i < channels->count && result == ZUP_ERR_SUCCESS; ++i)
            g_sink = g_sink + std::strlen(channels->entries[i].tx_channel_name);
    }
    steps = 0;
    for (const crcp_rx_template_chans_wire* list = crcp_rx_template_next_chans(packet, nullptr);
         list && steps < kWalkBound; list = crcp_rx_template_next_chans(packet, list), ++steps) {
        channels->count = CRCP_RX_TEMPLATE_CHANS_MAX;
        g_sink = g_sink + static_cast<uint32_t>(crcp_rx_template_read_chans(packet, list, channels));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        datagrams(data + 1, size - 1);
    else
        templates(data + 1, size - 1);
    return 0;
}
