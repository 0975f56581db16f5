// The log record: life, name, thresholds, timestamps, buffer, stream, endpoints and custom sink.
#include "env/zup_log_private.h"

#include "platform/zup_assert.h"
#include "platform/zup_string.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The index is the level's number, so the order must follow zup_loglevel_t, and kLevelCount must
// match the number of names: both look-ups below index this table up to it.
const char* const kLevelNames[] = {"None", "Critical", "Error", "Warning", "Notice", "Info", "Debug", "Verbose"};
constexpr int kLevelCount = 8;
// One past the last level. As a threshold it would take every level from 0 to 7, so callers of
// zup_loglevel_from_string have to tell it apart from a level.
constexpr int kUndefinedLevel = 8;
// Binary 1110: bits 1, 2 and 3, which are standard output, standard error and the stream.
constexpr uint32_t kStreamTimestampBits = 0x0E;
constexpr uint32_t kAllTimestampBits = (1u << ZUP_LOG_NUM_SINKS) - 1;

// The sink is used both as an array index and as a shift count, so it has to be in range before
// either use.
void checkSink(int sink)
{
    ZUP_ASSERT(sink >= 0 && sink < ZUP_LOG_NUM_SINKS);
}

void checkEndpoint(int endpoint)
{
    ZUP_ASSERT(endpoint >= 0 && endpoint < ZUP_NUM_LOG_ENDPOINTS);
}

// Frees only memory the log allocated; an external buffer is merely detached. All three fields are
// reset together, and the empty state left behind makes the next formatted message allocate a
// default buffer.
void freeOwnBuffer(zup_log_t* log)
{
    if (!log->buffer_is_external)
        std::free(log->buffer);
    log->buffer = nullptr;
    log->buffer_size = 0;
    log->buffer_is_external = 0;
}

// Starts from 0, so negative thresholds count as off and the result is never below 0.
int highestThreshold(const zup_log_t* log)
{
    int highest = 0;
    for (int threshold : log->thresholds) {
        if (threshold > highest)
            highest = threshold;
    }
    return highest;
}

// The endpoint's multicast interface, or the system's default for an empty record.
zup_error_t applyInterface(const zup_log_endpoint& endpoint)
{
    const zup_interface* chosen = endpoint.interface.name[0] != '\0' ? &endpoint.interface : nullptr;
    return zup_socket_set_multicast_interface(endpoint.socket, chosen);
}

} // namespace

const char* zup_loglevel_to_string(int level)
{
    if (level < 0 || level >= kLevelCount)
        return "Undef";
    return kLevelNames[level];
}

int zup_loglevel_from_string(const char* text)
{
    if (!text)
        return kUndefinedLevel;
    // Only the leading digits count: "5x" gives 5 and "007" gives 7. The loop stops once the value
    // reaches 8, so "12" ends at 12 and gives 8, and a long run of digits cannot overflow.
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        // Decimal digits only: strtol would read a sign or a hex prefix that no level text has.
        long value = 0;
        for (const char* at = text; std::isdigit(static_cast<unsigned char>(*at)) && value < kLevelCount; ++at)
            value = value * 10 + (*at - '0');
        return value < kLevelCount ? static_cast<int>(value) : kUndefinedLevel;
    }
    for (int level = 0; level < kLevelCount; ++level) {
        if (strcasecmp(text, kLevelNames[level]) == 0)
            return level;
    }
    return kUndefinedLevel;
}

zup_log_t* zup_log_new()
{
    // The braces zero the whole record, which gives thresholds of 0, no stream and no buffer. Only
    // the fields whose idle state is not zero are set afterwards; a socket left at 0 would name a
    // real descriptor.
    auto* log = new (std::nothrow) zup_log_t{};
    if (!log)
        return nullptr;
    log->timestamp_bits = kStreamTimestampBits;
    for (zup_log_endpoint& endpoint : log->endpoints) {
        zup_sockaddr_init_null(&endpoint.address);
        endpoint.socket = ZUP_SOCKET_INVALID;
    }
    return log;
}

void zup_log_delete(zup_log_t* log)
{
    if (!log)
        return;
    for (zup_log_endpoint& endpoint : log->endpoints)
        zup_socket_close(&endpoint.socket);
    freeOwnBuffer(log);
    delete log;
}

void zup_log_set_name(zup_log_t* log, const char* name)
{
    if (!log)
        return;
    zup_char_lcpy(log->name, name ? name : "", sizeof log->name);
}

const char* zup_log_get_name(const zup_log_t* log)
{
    return log ? log->name : nullptr;
}

zup_error_t zup_log_set_bufsize(zup_log_t* log, size_t size)
{
    if (!log)
        return ZUP_ERR_INVALIDPARAMETER;
    // An external buffer has to be dropped with zup_log_set_external_buf before the log can size
    // one of its own.
    if (log->buffer_is_external && log->buffer)
        return ZUP_ERR_INVALIDSTATE;
    if (size == 0) {
        freeOwnBuffer(log);
        return ZUP_ERR_SUCCESS;
    }
    // No memory is returned here. After shrinking from 16384 to 1000 the log remembers only 1000,
    // so asking for 16384 again allocates anew.
    if (log->buffer && size <= log->buffer_size) {
        log->buffer_size = size;
        return ZUP_ERR_SUCCESS;
    }
    // Allocated before the old buffer is released, so that a failure leaves the log able to format
    // as before.
    auto* made = static_cast<char*>(std::calloc(size, 1));
    if (!made)
        return ZUP_ERR_NOMEMORY;
    freeOwnBuffer(log);
    log->buffer = made;
    log->buffer_size = size;
    return ZUP_ERR_SUCCESS;
}

void zup_log_set_external_buf(zup_log_t* log, char* buffer, size_t size)
{
    if (!log)
        return;
    // The caller keeps ownership and must keep the memory alive until it is replaced, dropped or
    // the log is deleted.
    if (buffer && size > 0) {
        freeOwnBuffer(log);
        log->buffer = buffer;
        log->buffer_size = size;
        log->buffer_is_external = 1;
    } else if (log->buffer_is_external) {
        freeOwnBuffer(log);
    }
}

int zup_log_threshold(const zup_log_t* log, int sink)
{
    checkSink(sink);
    return log->thresholds[sink];
}

void zup_log_set_threshold(zup_log_t* log, int sink, int level)
{
    checkSink(sink);
    if (log->thresholds[sink] == level)
        return;
    log->thresholds[sink] = level;
    // Keeps overall_threshold equal to the highest sink threshold, which the logging calls test
    // before they format. Raising a sink needs one comparison; lowering one may remove the
    // maximum, so all are scanned. With thresholds 5, 3, 0, 0, 0, setting sink 0 to 2 yields 3.
    log->overall_threshold = level > log->overall_threshold ? level : highestThreshold(log);
}

void zup_log_set_all_thresholds(zup_log_t* log, int level)
{
    for (int& threshold : log->thresholds)
        threshold = level;
    log->overall_threshold = level;
}

void zup_log_set_timestamping(zup_log_t* log, int sink, int on)
{
    checkSink(sink);
    if (on)
        log->timestamp_bits |= 1u << sink;
    else
        log->timestamp_bits &= ~(1u << sink);
}

void zup_log_set_all_timestamping(zup_log_t* log, int on)
{
    log->timestamp_bits = on ? kAllTimestampBits : 0;
}

uint32_t zup_log_timestamp_bits(const zup_log_t* log)
{
    return log->timestamp_bits;
}

zup_error_t zup_log_set_sockaddr_by_endpoint(zup_log_t* log, const zup_sockaddr* address, int endpoint)
{
    if (!log)
        return ZUP_ERR_INVALIDPARAMETER;
    checkEndpoint(endpoint);
    zup_log_endpoint& target = log->endpoints[endpoint];
    if (!address) {
        zup_sockaddr_init_null(&target.address);
        zup_socket_close(&target.socket);
        return ZUP_ERR_SUCCESS;
    }
    // Stored before the socket is opened. An open socket is kept and only its destination changes,
    // because each send passes the address along.
    target.address = *address;
    if (zup_socket_is_valid(target.socket))
        return ZUP_ERR_SUCCESS;
    const zup_error_t result = zup_socket_init_datagram(&target.socket, AF_INET);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // A default interface needs no call; a named one that cannot be applied leaves the system's.
    if (target.interface.name[0] != '\0')
        (void)applyInterface(target);
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_log_set_sockaddr(zup_log_t* log, const zup_sockaddr* address)
{
    return zup_log_set_sockaddr_by_endpoint(log, address, 0);
}

void zup_log_set_multicast_interface_by_endpoint(zup_log_t* log, const zup_interface* interface, int endpoint)
{
    if (!log)
        return;
    checkEndpoint(endpoint);
    zup_log_endpoint& target = log->endpoints[endpoint];
    // Stored even while the socket is closed; zup_log_set_sockaddr_by_endpoint applies it when it
    // opens one.
    if (interface)
        target.interface = *interface;
    else
        target.interface = zup_interface{};
    if (zup_socket_is_valid(target.socket))
        (void)applyInterface(target);
}

void zup_log_set_multicast_interface(zup_log_t* log, const zup_interface* interface)
{
    zup_log_set_multicast_interface_by_endpoint(log, interface, 0);
}

// The pointer leads into the record: it shows later changes of the endpoint and ends with the log.
const zup_sockaddr* zup_log_sockaddr_by_endpoint(const zup_log_t* log, int endpoint)
{
    checkEndpoint(endpoint);
    return &log->endpoints[endpoint].address;
}

const zup_sockaddr* zup_log_sockaddr(const zup_log_t* log)
{
    return zup_log_sockaddr_by_endpoint(log, 0);
}

void zup_log_set_stream(zup_log_t* log, FILE* stream)
{
    log->stream = stream;
}

FILE* zup_log_stream(const zup_log_t* log)
{
    return log->stream;
}

#if ZUP_REFLASHER_BUILD
void zup_log_set_custom_fn(zup_log_t* log, zup_log_custom_fn fn)
{
    log->custom_fn = fn;
}

void zup_log_set_custom_context(zup_log_t* log, void* context)
{
    log->custom_context = context;
}

void* zup_log_get_custom_context(const zup_log_t* log)
{
    return log->custom_context;
}
#endif
