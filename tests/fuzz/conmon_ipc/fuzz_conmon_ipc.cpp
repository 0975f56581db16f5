// Feeds arbitrary datagrams to the IPC layer as the client and the service receive them: a copy of
// exactly the received size is validated, and what validation accepts goes through every reader
// of its opcode and the log formatter. Nothing may read past the copy, and the texts handed out
// must end inside it.
#include "conmon/conmon_ipc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Takes the message and its size as arguments, so it keeps no state between runs. With a size of
// 40, 4 bytes at offset 36 pass and 5 abort; null passes.
void inside(const uint8_t* msg, size_t size, const void* pointer, size_t width)
{
    if (!pointer)
        return;
    const auto* p = static_cast<const uint8_t*>(pointer);
    require(p >= msg && p + width <= msg + size);
}

// strlen comes first, so an unterminated text is read past the copy before the check can fail; a
// sanitizer reports that read.
void insideText(const uint8_t* msg, size_t size, const char* text)
{
    if (text)
        inside(msg, size, text, std::strlen(text) + 1);
}

// A log that formats every line and writes it nowhere.
zup_log_t* quietLog()
{
    // Built once, on the first call, and kept for the whole process, so the stream is not reopened
    // for each input.
    static zup_log_t* log = [] {
        zup_log_t* made = zup_log_new();
        require(made != nullptr);
        // With a higher threshold the log could discard lines before formatting them, and the
        // formatter would go untested.
        zup_log_set_threshold(made, ZUP_LOG_SINK_STREAM, ZUP_LOGLEVEL_VERBOSE);
        zup_log_set_stream(made, std::fopen("/dev/null", "w"));
        return made;
    }();
    return log;
}

// Call only after conmon_ipc_validate returned 0: the readers get no size and so depend on that
// check. The size here serves only the bounds checks.
void readAll(const uint8_t* msg, size_t size)
{
    const uint16_t opcode = conmon_ipc_get_opcode(msg);
    // Other bits can share the status field, so they are masked off before the comparisons below.
    const uint16_t status = conmon_ipc_get_status(msg) & CONMON_IPC_STATUS_MASK;
    char name[CONMON_DNS_DOMAIN_NAME_SIZE];
    const char* text = nullptr;
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t c = 0;
    conmon_channel_type type = 0;
    const conmon_message_head* message = nullptr;
    if (status > CONMON_IPC_STATUS_EVENT)
        return;
    switch (opcode) {
    case CONMON_IPC_OPCODE_CONNECT:
        // A request and a response share the opcode but not the layout; the status decides which
        // reader fits.
        if (status == CONMON_IPC_STATUS_REQUEST) {
            conmon_ipc_read_connect_request(msg, &text, &a);
            insideText(msg, size, text);
        } else {
            orvik_version version;
            uint32_t build;
            char device[CONMON_DEVICE_NAME_SIZE];
            orvik_instance_id id;
            conmon_networks networks;
            conmon_ipc_read_connect_response(msg, &a, &version, &build, device, name, &id, &networks);
            require(networks.count <= 2 && std::strlen(device) < 32 && std::strlen(name) < 256);
        }
        break;
    case CONMON_IPC_OPCODE_NETWORKS_CHANGED: {
        conmon_networks networks;
        conmon_ipc_read_networks_changed(msg, &networks);
        require(networks.count <= 2);
        break;
    }
    case CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME:
    case CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED:
        conmon_ipc_read_orvik_device_name_changed(msg, name);
        // The buffer is declared for a domain name, so its size does not hold a device name to 31
        // characters; this check does.
        require(std::strlen(name) < 32);
        break;
    case CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED:
        conmon_ipc_read_dns_domain_name_changed(msg, name);
        break;
    case CONMON_IPC_OPCODE_SET_REMOTE_CONTROL_ALLOWED:
        conmon_ipc_read_set_remote_control_allowed(msg, &a);
        break;
    case CONMON_IPC_OPCODE_REGISTER:
    case CONMON_IPC_OPCODE_DEREGISTER:
        conmon_ipc_read_register(msg, &type, &a, &b);
        break;
    case CONMON_IPC_OPCODE_SUBSCRIBE:
    case CONMON_IPC_OPCODE_UNSUBSCRIBE:
    case CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED:
        // Subscribe and unsubscribe requests carry one id. A changed event carries a list whatever
        // its status, as does the answer to a subscribe; the answer to an unsubscribe is not read
        // further.
        if (status == CONMON_IPC_STATUS_REQUEST && opcode != CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED) {
            conmon_client_rx_subscription_id id;
            conmon_ipc_read_subscribe_request(msg, &id);
            insideText(msg, size, id.device_name);
        } else if (opcode != CONMON_IPC_OPCODE_UNSUBSCRIBE) {
            conmon_ipc_read_subscription_changes(msg, &a, &b);
            // Asks for one record past the count: with b at 3, indexes 0 to 2 must succeed and 3
            // must fail. The 32-bit counter matters, since a 16-bit one would wrap at a count of
            // 65535 and never end.
            for (uint32_t i = 0; i <= b; ++i) {
                conmon_client_subscription record;
                const zup_error_t result = conmon_ipc_read_subscription_change(msg, static_cast<uint16_t>(i), &record);
                require((result == ZUP_ERR_SUCCESS) == (i < b));
                // Also holds for the refused index. The record is not initialised here, so the
                // reader must leave a terminated name even when it fails.
                require(std::memchr(record.device_name, 0, sizeof record.device_name) != nullptr);
            }
        }
        break;
    case CONMON_IPC_OPCODE_SEND_MESSAGE: {
        if (status != CONMON_IPC_STATUS_REQUEST)
            break;
        zup_utime timeout;
        conmon_ipc_read_send_message(msg, &type, &timeout, &text, &message);
        insideText(msg, size, text);
        // Needed on its own, because inside accepts null.
        require(message != nullptr);
        // The width is the size the embedded head claims, so the whole inner message must end
        // within the datagram.
        inside(msg, size, message, conmon_message_head_get_size(message));
        require(conmon_message_head_get_body_size(message) <= CONMON_MESSAGE_MAX_BODY_SIZE);
        break;
    }
    case CONMON_IPC_OPCODE_CHANNEL_MESSAGE:
        conmon_ipc_read_channel_message(msg, &type, &a, &message);
        require(message != nullptr);
        inside(msg, size, message, conmon_message_head_get_size(message));
        require(conmon_message_head_get_body_size(message) <= CONMON_MESSAGE_MAX_BODY_SIZE);
        break;
    case CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE:
        conmon_ipc_read_named_channel_message(msg, &type, &a, &text, &message);
        require(text != nullptr && message != nullptr);
        insideText(msg, size, text);
        inside(msg, size, message, conmon_message_head_get_size(message));
        require(conmon_message_head_get_body_size(message) <= CONMON_MESSAGE_MAX_BODY_SIZE);
        break;
    case CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES: {
        conmon_ipc_legacy_read_subscription_counts(msg, &type, &a, &b, &c);
        // Again one entry past the count, which must be refused. Even then the address count may
        // not exceed 2, as the entry goes on to the text formatter either way.
        for (uint32_t i = 0; i <= b; ++i) {
            conmon_ipc_legacy_subscription_address entry;
            const zup_error_t result =
                conmon_ipc_legacy_read_subscription_address(msg, static_cast<uint16_t>(i), &entry);
            require((result == ZUP_ERR_SUCCESS) == (i < b) && entry.addresses.count <= 2);
            char list[256];
            const conmon_ipc_legacy_subscription_address* entries[] = {&entry};
            conmon_subscription_infos_to_string(1, entries, list, sizeof list);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size heap copy, so that a sanitizer sees a read just one byte past the datagram.
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* msg = copy.data();
    const uint16_t status = conmon_ipc_validate(msg, size);
    require(status <= CONMON_IPC_STATUS_NOT_FOUND);
    // Any status but 0 means the message was refused, and neither the readers nor the log
    // formatter may see it.
    if (status != 0)
        return 0;
    readAll(msg, size);
    conmon_ipc_log_message(quietLog(), 7, msg, "> ");
    return 0;
}
