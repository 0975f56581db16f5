// Flat fields, and IPC messages read and written through the SDK.
#include "ConmonHarness.h"
#include "ConmonHarnessFields.h"

#include "conmon/conmon_ipc.h"

#include <cstring>

namespace conmonharness {

std::string hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

Bytes unhex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

Fields parseFlatJson(const std::string& text)
{
    Fields fields;
    size_t at = text.find('{');
    while (at != std::string::npos) {
        const size_t keyStart = text.find('"', at + 1);
        if (keyStart == std::string::npos)
            break;
        const size_t keyEnd = text.find('"', keyStart + 1);
        const std::string key = text.substr(keyStart + 1, keyEnd - keyStart - 1);
        size_t value = text.find_first_not_of(" :", keyEnd + 1);
        std::string item;
        if (text[value] == '"') {
            const size_t end = text.find('"', value + 1);
            item = text.substr(value + 1, end - value - 1);
            at = text.find_first_of(",}", end + 1);
        } else {
            const size_t end = text.find_first_of(",}", value);
            item = text.substr(value, end - value);
            while (!item.empty() && item.back() == ' ')
                item.pop_back();
            at = end;
        }
        fields[key] = item;
        if (at == std::string::npos || text[at] == '}')
            break;
    }
    return fields;
}

std::string toFlatJson(const Fields& fields)
{
    std::string text = "{";
    for (const auto& [key, value] : fields) {
        if (text.size() > 1)
            text += ", ";
        text += "\"" + key + "\": \"" + value + "\"";
    }
    return text + "}";
}

namespace {

void putNetworks(Fields& out, const std::string& prefix, const conmon_networks& networks)
{
    out[prefix + "count"] = num(networks.count);
    for (int i = 0; i < networks.count && i < CONMON_MAX_NETWORKS; ++i) {
        const conmon_network& n = networks.networks[i];
        const std::string p = prefix + std::to_string(i) + ".";
        out[p + "index"] = num(n.interface_index);
        out[p + "flags"] = num(n.flags);
        out[p + "link_up"] = num(n.link_up);
        out[p + "mac"] = hex(n.mac, 6);
        out[p + "speed"] = num(n.link_speed);
        out[p + "address"] = raw32(n.address);
        out[p + "netmask"] = raw32(n.netmask);
        out[p + "gateway"] = raw32(n.gateway);
        out[p + "dns"] = raw32(n.dns_server);
    }
}

conmon_networks getNetworks(const Fields& in, const std::string& prefix)
{
    conmon_networks networks{};
    networks.count = static_cast<uint16_t>(intOf(in, prefix + "count"));
    for (int i = 0; i < networks.count && i < CONMON_MAX_NETWORKS; ++i) {
        conmon_network& n = networks.networks[i];
        const std::string p = prefix + std::to_string(i) + ".";
        n.interface_index = static_cast<uint32_t>(intOf(in, p + "index"));
        n.flags = static_cast<uint32_t>(intOf(in, p + "flags"));
        n.link_up = static_cast<uint32_t>(intOf(in, p + "link_up"));
        copyBytes(in, p + "mac", n.mac, 6);
        n.link_speed = static_cast<uint32_t>(intOf(in, p + "speed"));
        n.address = raw32Of(in, p + "address");
        n.netmask = raw32Of(in, p + "netmask");
        n.gateway = raw32Of(in, p + "gateway");
        n.dns_server = raw32Of(in, p + "dns");
    }
    return networks;
}

void putInstance(Fields& out, const std::string& prefix, const orvik_instance_id& id)
{
    out[prefix + "device"] = hex(id.device_id.data, 8);
    out[prefix + "process"] = num(id.process_id);
}

orvik_instance_id getInstance(const Fields& in, const std::string& prefix)
{
    orvik_instance_id id{};
    copyBytes(in, prefix + "device", id.device_id.data, 8);
    id.process_id = static_cast<uint16_t>(intOf(in, prefix + "process"));
    return id;
}

void putEndpoints(Fields& out, const std::string& prefix, const conmon_endpoint_addresses& list)
{
    out[prefix + "count"] = num(list.count);
    out[prefix + "valid"] = num(list.valid);
    for (int j = 0; j < CONMON_MAX_ENDPOINTS; ++j) {
        out[prefix + std::to_string(j) + ".address"] = raw32(list.addresses[j].address);
        out[prefix + std::to_string(j) + ".port"] = num(list.addresses[j].port);
    }
}

conmon_endpoint_addresses getEndpoints(const Fields& in, const std::string& prefix)
{
    conmon_endpoint_addresses list{};
    list.count = static_cast<uint16_t>(intOf(in, prefix + "count"));
    list.valid = static_cast<uint16_t>(intOf(in, prefix + "valid"));
    for (int j = 0; j < CONMON_MAX_ENDPOINTS; ++j) {
        list.addresses[j].address = raw32Of(in, prefix + std::to_string(j) + ".address");
        list.addresses[j].port = static_cast<uint16_t>(intOf(in, prefix + std::to_string(j) + ".port"));
    }
    return list;
}

void putRecord(Fields& out, const std::string& p, const conmon_client_subscription& r)
{
    out[p + "valid"] = num(r.valid);
    out[p + "channel_type"] = num(r.channel_type);
    out[p + "name"] = hexText(r.device_name);
    out[p + "port"] = num(r.port);
    out[p + "rxstatus"] = num(r.rxstatus);
    if (const orvik_instance_id* id = conmon_client_subscription_get_instance_id(&r))
        putInstance(out, p + "id.", *id);
    if (const conmon_endpoint_addresses* list = conmon_client_subscription_get_addresses(&r))
        putEndpoints(out, p + "addresses.", *list);
    out[p + "available"] = num(r.connections_available);
    out[p + "active"] = num(r.connections_active);
}

conmon_client_subscription getRecord(const Fields& in, const std::string& p)
{
    conmon_client_subscription r{};
    const std::string name = textOf(in, p + "name");
    conmon_client_rx_subscription_id id;
    conmon_client_rx_subscription_id_initialise(&id, static_cast<uint16_t>(intOf(in, p + "channel_type")), name.c_str(),
                                                static_cast<uint16_t>(intOf(in, p + "port")));
    conmon_client_subscription_initialise_rx(&r, &id, static_cast<uint16_t>(intOf(in, p + "rxstatus")));
    if (in.count(p + "id.device")) {
        const orvik_instance_id instance = getInstance(in, p + "id.");
        conmon_client_subscription_set_instance_id(&r, &instance);
    }
    if (in.count(p + "addresses.count")) {
        const conmon_endpoint_addresses list = getEndpoints(in, p + "addresses.");
        conmon_client_subscription_set_addresses(&r, &list);
    }
    r.connections_available = static_cast<uint16_t>(intOf(in, p + "available"));
    r.connections_active = static_cast<uint16_t>(intOf(in, p + "active"));
    return r;
}

void putEmbedded(Fields& out, const conmon_message_head* message)
{
    if (message)
        out["message"] = hex(message->bytes, conmon_message_head_get_size(message));
}

void decodeBody(Fields& out, const uint8_t* msg)
{
    const uint16_t opcode = conmon_ipc_get_opcode(msg);
    const uint16_t status = conmon_ipc_get_status(msg) & CONMON_IPC_STATUS_MASK;
    const uint16_t version = conmon_ipc_get_version(msg);
    char name[CONMON_DNS_DOMAIN_NAME_SIZE];
    if (status > CONMON_IPC_STATUS_EVENT)
        return;
    if (opcode == CONMON_IPC_OPCODE_CONNECT && status == CONMON_IPC_STATUS_REQUEST) {
        const char* client = nullptr;
        uint16_t keepalive = 0;
        conmon_ipc_read_connect_request(msg, &client, &keepalive);
        if (client)
            out["name"] = hexText(client);
        out["keepalive"] = num(keepalive);
    } else if (opcode == CONMON_IPC_OPCODE_CONNECT && status == CONMON_IPC_STATUS_RESPONSE) {
        uint16_t flags;
        orvik_version serverVersion;
        uint32_t build;
        char device[CONMON_DEVICE_NAME_SIZE];
        orvik_instance_id id;
        conmon_networks networks;
        conmon_ipc_read_connect_response(msg, &flags, &serverVersion, &build, device, name, &id, &networks);
        out["server_flags"] = num(flags);
        out["server_version.major"] = num(serverVersion.major);
        out["server_version.minor"] = num(serverVersion.minor);
        out["server_version.bugfix"] = num(serverVersion.bugfix);
        out["server_build"] = num(build);
        out["device_name"] = hexText(device);
        out["dns_domain_name"] = hexText(name);
        putInstance(out, "id.", id);
        putNetworks(out, "networks.", networks);
    } else if (opcode == CONMON_IPC_OPCODE_NETWORKS_CHANGED) {
        conmon_networks networks;
        conmon_ipc_read_networks_changed(msg, &networks);
        putNetworks(out, "networks.", networks);
    } else if (opcode == CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME ||
               opcode == CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED) {
        conmon_ipc_read_orvik_device_name_changed(msg, name);
        out["name"] = hexText(name);
    } else if (opcode == CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED) {
        conmon_ipc_read_dns_domain_name_changed(msg, name);
        out["name"] = hexText(name);
    } else if (opcode == CONMON_IPC_OPCODE_SET_REMOTE_CONTROL_ALLOWED) {
        uint16_t allowed;
        conmon_ipc_read_set_remote_control_allowed(msg, &allowed);
        out["allowed"] = num(allowed);
    } else if (opcode == CONMON_IPC_OPCODE_REGISTER || opcode == CONMON_IPC_OPCODE_DEREGISTER) {
        conmon_channel_type type;
        uint16_t direction;
        uint16_t port;
        conmon_ipc_read_register(msg, &type, &direction, &port);
        out["channel_type"] = num(type);
        out["direction"] = num(direction);
        out["port"] = num(port);
    } else if ((opcode == CONMON_IPC_OPCODE_SUBSCRIBE || opcode == CONMON_IPC_OPCODE_UNSUBSCRIBE) &&
               status == CONMON_IPC_STATUS_REQUEST) {
        conmon_client_rx_subscription_id id;
        conmon_ipc_read_subscribe_request(msg, &id);
        out["channel_type"] = num(id.channel_type);
        out["port"] = num(id.port);
        if (id.device_name)
            out["name"] = hexText(id.device_name);
    } else if ((opcode == CONMON_IPC_OPCODE_SUBSCRIBE && status == CONMON_IPC_STATUS_RESPONSE) ||
               opcode == CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED) {
        uint16_t direction;
        uint16_t count;
        conmon_ipc_read_subscription_changes(msg, &direction, &count);
        out["direction"] = num(direction);
        out["count"] = num(count);
        for (uint16_t i = 0; i < count; ++i) {
            conmon_client_subscription record;
            if (conmon_ipc_read_subscription_change(msg, i, &record) == ZUP_ERR_SUCCESS)
                putRecord(out, "records." + std::to_string(i) + ".", record);
        }
        conmon_client_subscription beyond;
        out["beyond"] = num(conmon_ipc_read_subscription_change(msg, count, &beyond));
    } else if (opcode == CONMON_IPC_OPCODE_SEND_MESSAGE && status == CONMON_IPC_STATUS_REQUEST) {
        conmon_channel_type type;
        zup_utime timeout;
        const char* target;
        const conmon_message_head* message;
        conmon_ipc_read_send_message(msg, &type, &timeout, &target, &message);
        out["channel_type"] = num(type);
        out["timeout.sec"] = num(timeout.tv_sec);
        out["timeout.usec"] = num(timeout.tv_usec);
        if (target)
            out["target"] = hexText(target);
        putEmbedded(out, message);
    } else if (opcode == CONMON_IPC_OPCODE_CHANNEL_MESSAGE || opcode == CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE) {
        conmon_channel_type type;
        uint16_t direction;
        const char* source = nullptr;
        const conmon_message_head* message;
        if (opcode == CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE) {
            conmon_ipc_read_named_channel_message(msg, &type, &direction, &source, &message);
            if (source)
                out["source"] = hexText(source);
        } else {
            conmon_ipc_read_channel_message(msg, &type, &direction, &message);
        }
        out["channel_type"] = num(type);
        out["direction"] = num(direction);
        putEmbedded(out, message);
    } else if (opcode == CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES) {
        conmon_channel_type type;
        uint16_t direction;
        uint16_t count;
        uint16_t total;
        conmon_ipc_legacy_read_subscription_counts(msg, &type, &direction, &count, &total);
        out["channel_type"] = num(type);
        out["direction"] = num(direction);
        out["count"] = num(count);
        out["addresses_total"] = num(total);
        for (uint16_t i = 0; i < count; ++i) {
            conmon_ipc_legacy_subscription_address entry;
            if (conmon_ipc_legacy_read_subscription_address(msg, i, &entry) != ZUP_ERR_SUCCESS)
                continue;
            const std::string p = "entries." + std::to_string(i) + ".";
            putInstance(out, p + "id.", entry.instance_id);
            putEndpoints(out, p + "addresses.", entry.addresses);
        }
    }
    (void)version;
}

// A request head for writers of responses.
Bytes requestHead(const Fields& in, uint16_t opcode)
{
    Bytes request(CONMON_IPC_MAX_MESSAGE_SIZE);
    conmon_ipc_init_request(request.data(), static_cast<uint16_t>(intOf(in, "version")),
                            static_cast<uint16_t>(intOf(in, "seqnum")), opcode);
    return request;
}

} // namespace

Fields decodeIpc(const Bytes& message)
{
    Fields out;
    out["valid"] = num(conmon_ipc_validate(message.data(), message.size()));
    if (message.size() < CONMON_IPC_HEAD_SIZE)
        return out;
    const uint8_t* msg = message.data();
    out["version"] = num(conmon_ipc_get_version(msg));
    out["size"] = num(conmon_ipc_get_size(msg));
    out["seqnum"] = num(conmon_ipc_get_seqnum(msg));
    out["opcode"] = num(conmon_ipc_get_opcode(msg));
    out["status"] = num(conmon_ipc_get_status(msg));
    if (out["valid"] == "0")
        decodeBody(out, msg);
    return out;
}

Fields encodeIpc(const Fields& in)
{
    Bytes buffer(CONMON_IPC_MAX_MESSAGE_SIZE, 0xEE);
    uint8_t* msg = buffer.data();
    const auto opcode = static_cast<uint16_t>(intOf(in, "opcode"));
    const auto status = static_cast<uint16_t>(intOf(in, "status"));
    const auto version = static_cast<uint16_t>(intOf(in, "version"));
    const auto seqnum = static_cast<uint16_t>(intOf(in, "seqnum"));
    Fields out;
    const Bytes request = requestHead(in, opcode);
    const std::string name = textOf(in, "name");
    const char* optionalName = in.count("name") ? name.c_str() : nullptr;
    const auto type = static_cast<uint16_t>(intOf(in, "channel_type"));
    const auto direction = static_cast<uint16_t>(intOf(in, "direction"));
    const auto port = static_cast<uint16_t>(intOf(in, "port"));
    switch (opcode) {
    case CONMON_IPC_OPCODE_CONNECT:
        if (status == CONMON_IPC_STATUS_REQUEST) {
            conmon_ipc_write_connect_request(msg, version, seqnum, optionalName,
                                             static_cast<uint16_t>(intOf(in, "keepalive")));
        } else {
            const orvik_version serverVersion{static_cast<uint8_t>(intOf(in, "server_version.major")),
                                              static_cast<uint8_t>(intOf(in, "server_version.minor")),
                                              static_cast<uint16_t>(intOf(in, "server_version.bugfix"))};
            const orvik_instance_id id = getInstance(in, "id.");
            const conmon_networks networks = getNetworks(in, "networks.");
            conmon_ipc_write_connect_response(msg, request.data(), static_cast<uint16_t>(intOf(in, "server_flags")),
                                              &serverVersion, static_cast<uint32_t>(intOf(in, "server_build")),
                                              textOf(in, "device_name").c_str(), textOf(in, "dns_domain_name").c_str(),
                                              &id, &networks);
        }
        break;
    case CONMON_IPC_OPCODE_NETWORKS_CHANGED: {
        const conmon_networks networks = getNetworks(in, "networks.");
        conmon_ipc_write_networks_changed(msg, version, seqnum, &networks);
        break;
    }
    case CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME:
        if (status == CONMON_IPC_STATUS_REQUEST)
            conmon_ipc_write_set_orvik_device_name_request(msg, version, seqnum, optionalName);
        else
            conmon_ipc_write_set_orvik_device_name_response(msg, request.data(), optionalName);
        break;
    case CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED:
        conmon_ipc_write_orvik_device_name_changed(msg, version, seqnum, optionalName);
        break;
    case CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED:
        conmon_ipc_write_dns_domain_name_changed(msg, version, seqnum, optionalName);
        break;
    case CONMON_IPC_OPCODE_SET_REMOTE_CONTROL_ALLOWED:
        conmon_ipc_write_set_remote_control_allowed_request(msg, version, seqnum, intOf(in, "allowed") != 0);
        break;
    case CONMON_IPC_OPCODE_REGISTER:
    case CONMON_IPC_OPCODE_DEREGISTER:
        if (status == CONMON_IPC_STATUS_REQUEST) {
            conmon_ipc_write_register_messages_request(msg, version, seqnum, opcode == CONMON_IPC_OPCODE_REGISTER, type,
                                                       direction, port);
        } else {
            Bytes full(CONMON_IPC_MAX_MESSAGE_SIZE);
            conmon_ipc_write_register_messages_request(full.data(), version, seqnum,
                                                       opcode == CONMON_IPC_OPCODE_REGISTER, type, direction, port);
            conmon_ipc_write_register_messages_response(msg, full.data());
        }
        break;
    case CONMON_IPC_OPCODE_SUBSCRIBE:
    case CONMON_IPC_OPCODE_UNSUBSCRIBE:
        if (status == CONMON_IPC_STATUS_REQUEST) {
            if (opcode == CONMON_IPC_OPCODE_SUBSCRIBE)
                conmon_ipc_write_subscribe_request(msg, version, seqnum, type, optionalName, port);
            else
                conmon_ipc_write_unsubscribe_request(msg, version, seqnum, type, optionalName, port);
        } else if (in.count("records.0.channel_type")) {
            const conmon_client_subscription record = getRecord(in, "records.0.");
            conmon_ipc_write_subscribe_response(msg, request.data(), &record);
        } else {
            conmon_ipc_init_response(msg, request.data());
        }
        break;
    case CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED: {
        const auto count = static_cast<uint16_t>(intOf(in, "count"));
        std::vector<conmon_client_subscription> records;
        for (uint16_t i = 0; i < count; ++i)
            records.push_back(getRecord(in, "records." + std::to_string(i) + "."));
        std::vector<const conmon_client_subscription*> pointers;
        for (const auto& r : records)
            pointers.push_back(&r);
        out["result.0"] =
            num(conmon_ipc_write_subscriptions_changed(msg, version, seqnum, direction, count, pointers.data()));
        break;
    }
    case CONMON_IPC_OPCODE_SEND_MESSAGE: {
        const zup_utime timeout{intOf(in, "timeout.sec"), static_cast<suseconds_t>(intOf(in, "timeout.usec"))};
        const std::string target = textOf(in, "target");
        const Bytes vendor = bytesOf(in, "vendor");
        const Bytes body = bytesOf(in, "body");
        out["result.0"] = num(conmon_ipc_write_send_message(
            msg, version, seqnum, type, in.count("timeout.sec") ? &timeout : nullptr,
            in.count("target") ? target.c_str() : nullptr, static_cast<uint16_t>(intOf(in, "class")), vendor.data(),
            body.data(), static_cast<uint16_t>(body.size())));
        break;
    }
    case CONMON_IPC_OPCODE_CHANNEL_MESSAGE:
    case CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE: {
        conmon_message message{};
        const Bytes embedded = bytesOf(in, "message");
        std::memcpy(&message, embedded.data(), std::min(embedded.size(), sizeof message));
        const std::string source = textOf(in, "source");
        const zup_error_t result =
            opcode == CONMON_IPC_OPCODE_CHANNEL_MESSAGE
                ? conmon_ipc_write_channel_message(msg, version, seqnum, type, direction, &message)
                : conmon_ipc_write_named_channel_message(msg, version, seqnum, type, direction, source.c_str(),
                                                         &message);
        out["result.0"] = num(result);
        break;
    }
    case CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES: {
        const auto count = static_cast<uint16_t>(intOf(in, "count"));
        std::vector<conmon_ipc_legacy_subscription_address> entries(count);
        std::vector<const conmon_ipc_legacy_subscription_address*> pointers;
        for (uint16_t i = 0; i < count; ++i) {
            const std::string p = "entries." + std::to_string(i) + ".";
            entries[i].instance_id = getInstance(in, p + "id.");
            entries[i].addresses = getEndpoints(in, p + "addresses.");
            pointers.push_back(&entries[i]);
        }
        out["result.0"] =
            num(conmon_ipc_legacy_write_metering_addresses(msg, version, seqnum, direction, count, pointers.data()));
        break;
    }
    case CONMON_IPC_OPCODE_ENABLE_TX_METERING:
    case CONMON_IPC_OPCODE_DISABLE_TX_METERING:
        if (status == CONMON_IPC_STATUS_REQUEST) {
            conmon_ipc_write_set_tx_metering_enabled_request(msg, version, seqnum,
                                                             opcode == CONMON_IPC_OPCODE_ENABLE_TX_METERING);
            break;
        }
        conmon_ipc_init_response(msg, request.data());
        break;
    default:
        if (status == CONMON_IPC_STATUS_REQUEST)
            conmon_ipc_init_request(msg, version, seqnum, opcode);
        else
            conmon_ipc_init_response(msg, request.data());
        break;
    }
    out["hex"] = hex(msg, conmon_ipc_get_size(msg));
    return out;
}

} // namespace conmonharness
