/*
 * Reads and writes the fixed head of a message, and converts statuses and opcodes to names and
 * statuses to and from the SDK's error codes. The three init functions all go through startMessage
 * and differ in the status they set and in where the version comes from. Once a message is
 * started, the setters can change its seqnum or status in place without touching the body.
 */
#include "conmon/conmon_ipc_private.h"

#include "platform/zup_profile.h"

using namespace conmon_ipc_detail;

// The closing row has id 0 just like Request, so only its null name tells the end of the table
// from a real row.
const conmon_uint16_map CONMON_IPC_STATUS_MAP[] = {
    {CONMON_IPC_STATUS_REQUEST, "Request"},
    {CONMON_IPC_STATUS_RESPONSE, "Response"},
    {CONMON_IPC_STATUS_EVENT, "Event"},
    {CONMON_IPC_STATUS_INVALID_VERSION, "Invalid version"},
    {CONMON_IPC_STATUS_INVALID_SIZE, "Invalid size"},
    {CONMON_IPC_STATUS_INVALID_OPCODE, "Invalid opcode"},
    {CONMON_IPC_STATUS_INVALID_STATUS, "Invalid status"},
    {CONMON_IPC_STATUS_INVALID_DATA, "Invalid data"},
    {CONMON_IPC_STATUS_INTERNAL_ERROR, "Internal error"},
    {CONMON_IPC_STATUS_NOT_SUPPORTED, "Not Supported"},
    {CONMON_IPC_STATUS_TIMEOUT, "Timeout"},
    {CONMON_IPC_STATUS_INVALID_STATE, "Invalid State"},
    {CONMON_IPC_STATUS_NO_BUFFERS, "No Buffers"},
#if ZUP_REFLASHER_BUILD
    {CONMON_IPC_STATUS_NOT_FOUND, "Not Found"},
#endif
    {0, nullptr},
};

// Ends like the status table, with a null name, because id 0 is a real opcode here too. The log
// prints these names beside the opcode's number.
const conmon_uint16_map CONMON_IPC_OPCODE_MAP[] = {
    {CONMON_IPC_OPCODE_NULL, "NULL"},
    {CONMON_IPC_OPCODE_CONNECT, "Connect"},
    {CONMON_IPC_OPCODE_DISCONNECT, "Disconnect"},
    {CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME, "Set Orvik Device Name"},
    {CONMON_IPC_OPCODE_SET_REMOTE_CONTROL_ALLOWED, "SET_REMOTE_CONTROL_ALLOWED"},
    {CONMON_IPC_OPCODE_REGISTER, "Register"},
    {CONMON_IPC_OPCODE_DEREGISTER, "Deregister"},
    {CONMON_IPC_OPCODE_SUBSCRIBE, "Subscribe"},
    {CONMON_IPC_OPCODE_UNSUBSCRIBE, "Unsubscribe"},
    {CONMON_IPC_OPCODE_ENABLE_TX_METERING, "Enable Tx Metering"},
    {CONMON_IPC_OPCODE_DISABLE_TX_METERING, "Disable Tx Metering"},
    {CONMON_IPC_OPCODE_SEND_MESSAGE, "Send Message"},
    {CONMON_IPC_OPCODE_NETWORKS_CHANGED, "Networks Changed"},
    {CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED, "Orvik Device Name Changed"},
    {CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED, "DNS_DOMAIN_NAME_CHANGED"},
    {CONMON_IPC_OPCODE_CHANNEL_MESSAGE, "Channel Message"},
    {CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE, "Named Channel Message"},
    {CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES, "Legacy Metering Addresses"},
    {CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED, "Subscriptions Changed"},
    {0, nullptr},
};

uint16_t conmon_ipc_get_version(const uint8_t* msg)
{
    return headU16(msg, kVersion);
}

uint16_t conmon_ipc_get_size(const uint8_t* msg)
{
    return headU16(msg, kSize);
}

uint16_t conmon_ipc_get_seqnum(const uint8_t* msg)
{
    return headU16(msg, kSeqnum);
}

uint16_t conmon_ipc_get_opcode(const uint8_t* msg)
{
    return headU16(msg, kOpcode);
}

uint16_t conmon_ipc_get_status(const uint8_t* msg)
{
    return headU16(msg, kStatus);
}

void conmon_ipc_set_seqnum(uint8_t* msg, uint16_t seqnum)
{
    // Copied bytewise because msg is a plain byte buffer that need not be aligned for a uint16_t.
    // The value stays in the host's byte order, as the protocol wants.
    std::memcpy(msg + kSeqnum, &seqnum, sizeof seqnum);
}

void conmon_ipc_set_status(uint8_t* msg, uint16_t status)
{
    std::memcpy(msg + kStatus, &status, sizeof status);
}

// The version is taken as given, so the caller decides which layout the request's body must
// follow.
void conmon_ipc_init_request(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t opcode)
{
    startMessage(msg, version, seqnum, opcode, CONMON_IPC_STATUS_REQUEST);
}

// Takes version, seqnum and opcode from the request, so the client can match the answer to what it
// asked. The version passes through lowerVersion, because a response must not carry more than the
// newest version known here.
void conmon_ipc_init_response(uint8_t* msg, const uint8_t* request)
{
    startMessage(msg, lowerVersion(conmon_ipc_get_version(request)), conmon_ipc_get_seqnum(request),
                 conmon_ipc_get_opcode(request), CONMON_IPC_STATUS_RESPONSE);
}

void conmon_ipc_init_event(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t opcode)
{
    // Limits the version as for a response, since an event too must not go beyond the newest
    // version.
    startMessage(msg, lowerVersion(version), seqnum, opcode, CONMON_IPC_STATUS_EVENT);
}

// Several statuses share one error, so the exact reason is lost on the way. The whole 16-bit value
// is compared, without masking: a status that still carries the no-response bits, such as 0xF000,
// ends in the default case.
zup_error_t conmon_ipc_status_to_error(uint16_t status)
{
    switch (status) {
    case CONMON_IPC_STATUS_REQUEST:
    case CONMON_IPC_STATUS_RESPONSE:
    case CONMON_IPC_STATUS_EVENT:
        return ZUP_ERR_SUCCESS;
    case CONMON_IPC_STATUS_INVALID_VERSION:
        return ZUP_ERR_VERSION;
    case CONMON_IPC_STATUS_INVALID_SIZE:
    case CONMON_IPC_STATUS_INVALID_OPCODE:
    case CONMON_IPC_STATUS_INVALID_STATUS:
    case CONMON_IPC_STATUS_INVALID_DATA:
        return ZUP_ERR_INVALIDDATA;
    case CONMON_IPC_STATUS_NOT_SUPPORTED:
        return ZUP_ERR_NOTSUPPORTED;
    case CONMON_IPC_STATUS_TIMEOUT:
        return ZUP_ERR_TIMEDOUT;
    case CONMON_IPC_STATUS_INVALID_STATE:
        return ZUP_ERR_INVALIDSTATE;
    case CONMON_IPC_STATUS_NO_BUFFERS:
        return ZUP_ERR_NOBUFS;
#if ZUP_REFLASHER_BUILD
    case CONMON_IPC_STATUS_NOT_FOUND:
        return ZUP_ERR_NOTFOUND;
#endif
    // Internal error lands here along with unknown values, and so does Not Found in a build that
    // has no case for it.
    default:
        return ZUP_ERR_SYSTEM;
    }
}

// Success has no single status of its own, since request, response and event all map to it, so the
// caller names the one to use. This is not an exact inverse of conmon_ipc_status_to_error: Invalid
// size (4) becomes ZUP_ERR_INVALIDDATA, which comes back as Invalid data (7).
uint16_t conmon_ipc_status_from_error(zup_error_t error, uint16_t success_status)
{
    switch (error) {
    case ZUP_ERR_SUCCESS:
        return success_status;
    case ZUP_ERR_INVALIDPARAMETER:
    case ZUP_ERR_INVALIDDATA:
        return CONMON_IPC_STATUS_INVALID_DATA;
    case ZUP_ERR_INVALIDSTATE:
        return CONMON_IPC_STATUS_INVALID_STATE;
    case ZUP_ERR_NOTSUPPORTED:
        return CONMON_IPC_STATUS_NOT_SUPPORTED;
    case ZUP_ERR_TIMEDOUT:
        return CONMON_IPC_STATUS_TIMEOUT;
#if ZUP_REFLASHER_BUILD
    case ZUP_ERR_NOTFOUND:
        return CONMON_IPC_STATUS_NOT_FOUND;
#endif
    case ZUP_ERR_NOBUFS:
        return CONMON_IPC_STATUS_NO_BUFFERS;
    default:
        return CONMON_IPC_STATUS_INTERNAL_ERROR;
    }
}

const char* conmon_ipc_status_to_string(uint16_t status)
{
    // The mask drops the no-response bits, so 0xF000 is looked up as 0 and named "Request".
    return conmon_uint16_map_id_to_name(status & CONMON_IPC_STATUS_MASK, CONMON_IPC_STATUS_MAP);
}

const char* conmon_ipc_opcode_to_string(uint16_t opcode)
{
    return conmon_uint16_map_id_to_name(opcode, CONMON_IPC_OPCODE_MAP);
}

int conmon_ipc_validate_device_name(const char* text)
{
    // The search is bounded, so text may lack a terminator. An empty name passes, and the longest
    // accepted one has 31 characters plus its NUL.
    return std::memchr(text, 0, CONMON_DEVICE_NAME_SIZE) != nullptr;
}
