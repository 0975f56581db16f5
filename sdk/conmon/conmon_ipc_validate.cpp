// Validation of a received IPC message: the first failing test decides. Every test reads only the
// received bytes, so a text field that runs past them has no terminator and an embedded device
// message must lie wholly inside them with a size a device message can have.
#include "conmon/conmon_ipc_private.h"

using namespace conmon_ipc_detail;

namespace {

// The tests return this to accept a message, or the status that names the reason for refusing it.
constexpr uint16_t kOk = 0;

// What the tests share about one message, gathered once the head has been checked. The reads are
// bounded by bytes, while size serves the length arithmetic; both must describe the same length.
struct Received {
    zup_bytes bytes;
    size_t size;      // the received length, equal to the size field
    uint16_t version; // of the message
    uint16_t status;  // low 12 bits

    uint16_t u16(size_t offset) const { return zup_bytes_u16_host(&bytes, offset); }
    bool nameEnds(size_t offset) const { return zup_bytes_find_nul(&bytes, offset, CONMON_DEVICE_NAME_SIZE) >= 0; }
    bool from(uint16_t threshold) const { return atLeast(version, threshold); }
};

// An embedded device message at `offset`: a sound size and all of it inside the message.
uint16_t checkEmbedded(const Received& m, size_t offset)
{
    // Device messages are big-endian, unlike the host-order IPC fields around them, and keep their
    // size at offset 2. Callers first make sure that a whole 24-byte head fits behind offset.
    const uint16_t size = zup_bytes_u16_be(&m.bytes, offset + 2);
    // The allowed range is 24 to 1472 bytes. The lower bound also keeps a later size - 24 from
    // wrapping.
    if (size < CONMON_MESSAGE_HEAD_SIZE || size > CONMON_MESSAGE_MAX_SIZE)
        return CONMON_IPC_STATUS_INVALID_DATA;
    return m.size >= offset + size ? kOk : CONMON_IPC_STATUS_INVALID_DATA;
}

// The count at 10 decides how many bytes are needed. A longer message passes, and a count of 0
// needs just the list head.
uint16_t checkSubscriptionList(const Received& m)
{
    const size_t needed = listHead(m.version) + recordSize(m.version) * m.u16(10);
    return m.size >= needed ? kOk : CONMON_IPC_STATUS_INVALID_SIZE;
}

uint16_t connect(const Received& m)
{
    if (m.status == CONMON_IPC_STATUS_REQUEST) {
        const ptrdiff_t nul = zup_bytes_find_nul(&m.bytes, 10, CONMON_DEVICE_NAME_SIZE);
        if (nul < 0)
            return CONMON_IPC_STATUS_INVALID_DATA;
        return m.size >= static_cast<size_t>(nul) + 1 ? kOk : CONMON_IPC_STATUS_INVALID_SIZE;
    }
    if (m.status == CONMON_IPC_STATUS_RESPONSE) {
        // From 1.2 the response states its own layout: a start offset at 314 plus the product of
        // the values at 312 and 310. With 324, 2 and 36 the size must be 324 + 72 = 396.
        if (m.from(CONMON_IPC_VERSION_1_2)) {
            if (m.size < 324)
                return CONMON_IPC_STATUS_INVALID_SIZE;
            // Widened before multiplying, because two 16-bit values promoted to int can overflow
            // it.
            const size_t expected = m.u16(314) + static_cast<size_t>(m.u16(312)) * m.u16(310);
            return m.size == expected ? kOk : CONMON_IPC_STATUS_INVALID_DATA;
        }
        if (m.size < 56)
            return CONMON_IPC_STATUS_INVALID_SIZE;
        // Older layouts have fixed sizes: 2 items at 54 require 2 * 88 + 56 = 232 bytes exactly.
        return m.size == 88u * m.u16(54) + 56 ? kOk : CONMON_IPC_STATUS_INVALID_DATA;
    }
    return CONMON_IPC_STATUS_INVALID_STATUS;
}

uint16_t registerMessages(const Received& m)
{
    if (m.status == CONMON_IPC_STATUS_RESPONSE)
        return kOk;
    if (m.status != CONMON_IPC_STATUS_REQUEST)
        return CONMON_IPC_STATUS_INVALID_STATUS;
    // The length test comes before the reads at 10 and 12, so a short message is reported as a
    // size error and not as bad data.
    if (m.size < (m.from(CONMON_IPC_VERSION_1_1) ? 16u : 14u))
        return CONMON_IPC_STATUS_INVALID_SIZE;
    if (m.u16(10) > CONMON_CHANNEL_TYPE_MONITORING || m.u16(12) > CONMON_CHANNEL_DIRECTION_RX)
        return CONMON_IPC_STATUS_INVALID_DATA;
    return kOk;
}

uint16_t subscribe(const Received& m, uint16_t opcode)
{
    if (m.status == CONMON_IPC_STATUS_RESPONSE) {
        // An Unsubscribe response is accepted without looking at its body, and so is a Subscribe
        // response that is no more than a head. Otherwise the response must hold a full list.
        if (opcode == CONMON_IPC_OPCODE_UNSUBSCRIBE || m.size <= CONMON_IPC_HEAD_SIZE)
            return kOk;
        return checkSubscriptionList(m);
    }
    if (m.status != CONMON_IPC_STATUS_REQUEST)
        return CONMON_IPC_STATUS_INVALID_STATUS;
    if (m.size < (m.from(CONMON_IPC_VERSION_1_1) ? 16u : 14u))
        return CONMON_IPC_STATUS_INVALID_SIZE;
    const uint16_t type = m.u16(10);
    // Has a lower bound too, which registerMessages does not: a type below metering can be
    // registered but not subscribed to.
    if (type < CONMON_CHANNEL_TYPE_METERING || type > CONMON_CHANNEL_TYPE_MONITORING)
        return CONMON_IPC_STATUS_INVALID_DATA;
    // These offsets must match nameOffset in the subscription code.
    return m.nameEnds(m.from(CONMON_IPC_VERSION_1_1) ? 14 : 12) ? kOk : CONMON_IPC_STATUS_INVALID_DATA;
}

uint16_t sendMessage(const Received& m)
{
    if (m.status == CONMON_IPC_STATUS_RESPONSE)
        return kOk;
    if (m.status != CONMON_IPC_STATUS_REQUEST)
        return CONMON_IPC_STATUS_INVALID_STATUS;
    // 36 is the device message offset 12 plus a 24-byte head, the least that a request without a
    // device name can have.
    if (m.size < 36)
        return CONMON_IPC_STATUS_INVALID_SIZE;
    const uint16_t type = m.u16(10);
    if (type == CONMON_CHANNEL_TYPE_CONTROL) {
        // A control message is addressed by name, so the name at 20 comes first and the device
        // message moves to 52; 52 + 24 = 76. Falling short of that is reported as INVALID_DATA
        // here.
        if (!m.nameEnds(20) || m.size < 76)
            return CONMON_IPC_STATUS_INVALID_DATA;
        return checkEmbedded(m, 52);
    }
    if (type > CONMON_CHANNEL_TYPE_MONITORING)
        return CONMON_IPC_STATUS_INVALID_DATA;
    return checkEmbedded(m, 12);
}

// Events the service sends unasked: requests and responses of these opcodes do not exist.
uint16_t event(const Received& m, uint16_t opcode)
{
    if (m.status != CONMON_IPC_STATUS_EVENT)
        return CONMON_IPC_STATUS_INVALID_STATUS;
    switch (opcode) {
    case CONMON_IPC_OPCODE_NETWORKS_CHANGED:
        if (m.from(CONMON_IPC_VERSION_1_2)) {
            if (m.size < 16)
                return CONMON_IPC_STATUS_INVALID_SIZE;
            // The size must match the count exactly: two networks make 2 * 36 + 16 = 88 bytes from
            // 1.2, and 2 * 88 + 12 = 188 before it.
            return m.size == 36u * m.u16(10) + 16 ? kOk : CONMON_IPC_STATUS_INVALID_DATA;
        }
        if (m.size < 12)
            return CONMON_IPC_STATUS_INVALID_SIZE;
        return m.size == 88u * m.u16(10) + 12 ? kOk : CONMON_IPC_STATUS_INVALID_DATA;
    case CONMON_IPC_OPCODE_CHANNEL_MESSAGE:
        // Again the offset of the device message plus its head: 16 + 24 = 40 here, and 48 + 24 =
        // 72 for the named form below.
        if (m.size < 40)
            return CONMON_IPC_STATUS_INVALID_SIZE;
        return checkEmbedded(m, 16);
    case CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE:
        if (m.size < 72)
            return CONMON_IPC_STATUS_INVALID_SIZE;
        if (!m.nameEnds(16))
            return CONMON_IPC_STATUS_INVALID_DATA;
        return checkEmbedded(m, 48);
    case CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES:
        if (m.size < 20)
            return CONMON_IPC_STATUS_INVALID_SIZE;
        // The same sum by which the legacy writer sizes its message, so both counts must agree
        // with the length.
        return m.size == 20 + 16u * m.u16(14) + 8u * m.u16(16) ? kOk : CONMON_IPC_STATUS_INVALID_DATA;
    // Relies on conmon_ipc_validate passing no other opcode; a new event needs its own case here.
    default: // Subscriptions Changed
        return checkSubscriptionList(m);
    }
}

} // namespace

uint16_t conmon_ipc_validate(const uint8_t* msg, size_t received_length)
{
    // Must come first, since the head fields are read straight from msg below.
    if (!msg || received_length < CONMON_IPC_HEAD_SIZE)
        return CONMON_IPC_STATUS_INVALID_SIZE;
    const uint16_t version = headU16(msg, kVersion);
    // The top four bits hold the major version. 0x1003 passes and 0x2000 does not, so a higher
    // minor version is still accepted.
    if (version >> 12 != 1)
        return CONMON_IPC_STATUS_INVALID_VERSION;
    // Demands equality, so both truncated messages and messages with extra bytes are refused, and
    // the tests below can rely on one length.
    if (headU16(msg, kSize) != received_length)
        return CONMON_IPC_STATUS_INVALID_SIZE;
    const uint16_t status = headU16(msg, kStatus) & CONMON_IPC_STATUS_MASK;
    // Decided before the opcode is looked at, so an error response passes even for an opcode the
    // switch does not know. This needs request, response and event to be the lowest status values.
    if (status > CONMON_IPC_STATUS_EVENT)
        return kOk; // an error response is acceptable with any body
    const Received m{zup_bytes_make(msg, received_length), received_length, version, status};
    const uint16_t opcode = headU16(msg, kOpcode);
    switch (opcode) {
    case CONMON_IPC_OPCODE_NULL:
    case CONMON_IPC_OPCODE_DISCONNECT:
    case CONMON_IPC_OPCODE_ENABLE_TX_METERING:
    case CONMON_IPC_OPCODE_DISABLE_TX_METERING:
        return kOk;
    case CONMON_IPC_OPCODE_CONNECT:
        return connect(m);
    case CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME:
    case CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED:
        // Length is the only test for these opcodes, whatever the status.
        return m.size >= 42 ? kOk : CONMON_IPC_STATUS_INVALID_SIZE;
    case CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED:
        return m.size >= 266 ? kOk : CONMON_IPC_STATUS_INVALID_SIZE;
    case CONMON_IPC_OPCODE_SET_REMOTE_CONTROL_ALLOWED:
        // The answer carries no body: only the request holds the flag.
        if (m.status == CONMON_IPC_STATUS_RESPONSE)
            return kOk;
        return m.size >= 12 ? kOk : CONMON_IPC_STATUS_INVALID_SIZE;
    case CONMON_IPC_OPCODE_REGISTER:
    case CONMON_IPC_OPCODE_DEREGISTER:
        return registerMessages(m);
    case CONMON_IPC_OPCODE_SUBSCRIBE:
    case CONMON_IPC_OPCODE_UNSUBSCRIBE:
        return subscribe(m, opcode);
    case CONMON_IPC_OPCODE_SEND_MESSAGE:
        return sendMessage(m);
    case CONMON_IPC_OPCODE_NETWORKS_CHANGED:
    case CONMON_IPC_OPCODE_CHANNEL_MESSAGE:
    case CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE:
    case CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES:
    case CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED:
        return event(m, opcode);
    // An opcode without a case above is refused, so a new one has to be added here before it can
    // be received.
    default:
        return CONMON_IPC_STATUS_NOT_SUPPORTED;
    }
}

// Runs the list test alone, for a message already known to hold a subscription list. The length
// comes from the message's own size field, so the buffer must really hold that many bytes.
uint16_t conmon_ipc_validate_subscriptions(const uint8_t* msg)
{
    const uint16_t version = conmon_ipc_get_version(msg);
    // The status is a filler; checkSubscriptionList does not read it.
    const Received m{view(msg), conmon_ipc_get_size(msg), version, 0};
    return checkSubscriptionList(m);
}
