// Feeds replies with live seqnums to an ACTIVE routing device.
//
// Each input starts a fresh device (4 transmit, 4 receive channels, 8 labels) made ACTIVE through
// its capability query; then the input is a run of records, each u8 action, u16 length (big-endian)
// and that many bytes. The action's low 3 bits send a request first (component reads, ping,
// property set, subscription batch, label add); the record's bytes then arrive as a datagram from
// the device's address (or, with action bit 7, from another port) with the seqnum of a waiting
// request (bits 3..6 choose which) and, with bit 3 of the length's high byte, that request's
// opcode too. Every handler, continuation and change report runs on whatever the bytes say.
#include "env/nt_log.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_node.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_device_commands.h"
#include "routing/src/nr_device_properties.h"
#include "routing/src/nr_devices.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_txchannel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t kDevicePort = 4441;

volatile uint32_t g_sink;

void onComplete(nr_device*, nr_request_id, uint32_t result)
{
    g_sink = g_sink + result;
}

void onChanged(nr_device*, uint32_t changes)
{
    g_sink = g_sink + changes;
}

struct Fixture {
    nr_devices* devices = nullptr;
    zup_sockaddr from{};
    zup_sockaddr stranger{};
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture made;
        nt_logto(0);
        if (nr_devices_new(nullptr, &made.devices) != ZUP_ERR_SUCCESS ||
            nr_devices_enable_protocol(made.devices, NR_DEVICES_PROTOCOL_INET) != ZUP_ERR_SUCCESS ||
            zup_sockaddr_init(&made.from, AF_INET, "127.0.0.1", kDevicePort) != ZUP_ERR_SUCCESS ||
            zup_sockaddr_init(&made.stranger, AF_INET, "127.0.0.1", kDevicePort + 1) != ZUP_ERR_SUCCESS)
            std::abort();
        return made;
    }();
    return f;
}

// The seqnum and opcode of a waiting request of the device.
bool live(const Fixture& f, unsigned choice, uint16_t* seqnum, uint16_t* opcode)
{
    std::vector<nr_request*> active;
    for (uint32_t i = 0; i < f.devices->request_limit; ++i)
        if (f.devices->requests[i].active)
            active.push_back(&f.devices->requests[i]);
    if (active.empty())
        return false;
    nr_request* request = active[choice % active.size()];
    *seqnum = request->seqnum;
    *opcode = ngcp_opcode(ngcp_packet_from_buf(&request->packet));
    return true;
}

void reply(const Fixture& f, const ngcp_packet_buf& buf)
{
    const ngcp_packet* packet = ngcp_packet_from_buf(&buf);
    nr_devices_dispatch_datagram(f.devices, ngcp_bytes(packet), ngcp_size(packet), &f.from);
}

// Answers the waiting request's latest message with a head of that opcode (and the body built).
template <typename Build>
void answer(const Fixture& f, Build build)
{
    uint16_t seqnum = 0;
    uint16_t opcode = 0;
    if (!live(f, 0, &seqnum, &opcode))
        return;
    ngcp_packet_buf buf{};
    build(&buf);
    ngcp_packet* packet = ngcp_packet_from_buf(&buf);
    if (ngcp_size(packet) < NGCP_HEAD_SIZE)
        ngcp_set_size(packet, NGCP_HEAD_SIZE);
    ngcp_set_version(packet, k_crcp_version_curr);
    ngcp_set_seqnum(packet, seqnum);
    ngcp_set_opcode(packet, opcode);
    ngcp_set_status(packet, NGCP_STATUS_SUCCESS);
    reply(f, buf);
}

nr_device* activeDevice(Fixture& f)
{
    nr_device* device = nullptr;
    if (nr_device_new_record(f.devices, 1, "fuzz", &device) != ZUP_ERR_SUCCESS)
        std::abort();
    nr_device_addresses_set_address_at_index(nr_device_get_sockaddrs(device), 0, &f.from);
    nr_device_set_changed_callback(device, onChanged);
    if (nr_device_query_capabilities(device, onComplete, nullptr) != ZUP_ERR_SUCCESS)
        std::abort();
    answer(f, [](ngcp_packet_buf* buf) { crcp_node_query_response_init(buf, 4, 4, 0, 8, 8, 4, 4, 8, 2, 2, 0, 0); });
    answer(f, [](ngcp_packet_buf* buf) { ngcp_set_msg_size(buf, NGCP_HEAD_SIZE + 2); });
    answer(f, [](ngcp_packet_buf* buf) { ngcp_set_msg_size(buf, NGCP_HEAD_SIZE + 1); });
    if (nr_device_get_state(device) != NR_DEVICE_STATE_ACTIVE)
        std::abort();
    return device;
}

const nr_device_subscription kSubscriptions[2] = {{1, "ch", "dev"}, {2, "ch2", "."}};

void sendRequest(nr_device* device, unsigned action)
{
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    zup_error_t result = ZUP_ERR_SUCCESS;
    switch (action & 7) {
    case 0:
        return;
    case 1:
        result = nr_device_update_component(device, onComplete, &id, (action >> 3) % 6);
        break;
    case 2:
        result = nr_device_ping(device, onComplete, &id);
        break;
    case 3:
        result = nr_device_set_rx_latency(device, 1000, 1, onComplete, &id);
        break;
    case 4:
        result = nr_device_batch_subscribe(device, onComplete, &id, 2, kSubscriptions);
        break;
    case 5:
        result = nr_txchannel_add_txlabel(nr_device_get_txchannel_by_id(device, 1), onComplete, &id, "lab", 1);
        break;
    case 6:
        result = nr_device_query_capabilities(device, onComplete, &id);
        break;
    default:
        result = nr_txchannel_set_enabled(nr_device_get_txchannel_by_id(device, 2), onComplete, &id, 1);
        break;
    }
    g_sink = g_sink + static_cast<uint32_t>(result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    nr_device* device = activeDevice(f);
    size_t at = 0;
    while (at + 3 <= size) {
        const unsigned action = data[at];
        const uint16_t word = static_cast<uint16_t>(data[at + 1] << 8 | data[at + 2]);
        at += 3;
        size_t length = word & 0x07FF;
        if (length > size - at)
            length = size - at;
        sendRequest(device, action);
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        uint16_t seqnum = 0;
        uint16_t opcode = 0;
        if (datagram.size() >= NGCP_HEAD_SIZE && live(f, (action >> 3) & 0xF, &seqnum, &opcode)) {
            ngcp_packet* packet = ngcp_packet_at(datagram.data());
            ngcp_set_seqnum(packet, seqnum);
            if (word & 0x0800)
                ngcp_set_opcode(packet, opcode);
        }
        if (datagram.empty())
            datagram.push_back(0);
        nr_devices_dispatch_datagram(f.devices, datagram.data(), length, (action & 0x80) ? &f.stranger : &f.from);
    }
    nr_device_close(device);
    return 0;
}
