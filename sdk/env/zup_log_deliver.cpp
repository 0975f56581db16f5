// Formatting a message and handing it to the sinks: stream lines, the system log, the custom
// callback and network datagrams with their failure reports.
#include "env/zup_log_private.h"
#include "env/zup_system_log.h"

#include <cstdio>
#include <cstring>
#include <syslog.h>

namespace {

constexpr uint32_t kAllTimestampBits = (1u << ZUP_LOG_NUM_SINKS) - 1;
// Room for one failure report, terminator included; a longer one is cut by snprintf.
constexpr size_t kReportSize = 256;
constexpr size_t kAddressTextSize = 50;

// The test for a positive threshold keeps a switched-off sink silent even for level 0, which the
// comparison alone would let through. A threshold of 4 takes a Notice (4) and a Warning (3) but
// not an Info (5).
bool takes(const zup_log_t* log, int sink, int level)
{
    const int threshold = log->thresholds[sink];
    return threshold > 0 && level <= threshold;
}

// NULL tells the sink to leave the timestamp out. The text itself is shared by all sinks of one
// delivery.
const char* stampFor(const zup_log_t* log, int sink, const char* timestamp)
{
    return (log->timestamp_bits & (1u << sink)) ? timestamp : nullptr;
}

int systemLogPriority(int level)
{
    switch (level) {
    case ZUP_LOGLEVEL_CRITICAL:
        return LOG_CRIT;
    case ZUP_LOGLEVEL_ERROR:
        return LOG_ERR;
    case ZUP_LOGLEVEL_WARNING:
        return LOG_WARNING;
    case ZUP_LOGLEVEL_NOTICE:
        return LOG_NOTICE;
    case ZUP_LOGLEVEL_INFO:
        return LOG_INFO;
    case ZUP_LOGLEVEL_DEBUG:
        return LOG_DEBUG;
    default:
        return LOG_ERR;
    }
}

// Needs a length of at least 1, because the last byte is inspected; zup_log_deliver turns empty
// texts away. A text that already ends in a newline gets no second one.
void writeStreamLine(FILE* file, const char* timestamp, int level, const char* text, size_t length)
{
    if (timestamp)
        std::fprintf(file, "%s ", timestamp);
    std::fprintf(file, "%s ", zup_loglevel_to_string(level));
    std::fwrite(text, 1, length, file);
    if (text[length - 1] != '\n')
        std::fputc('\n', file);
    // Hands the line to the system at once instead of leaving it in the stream's buffer, where an
    // abnormal end of the process would lose it.
    std::fflush(file);
}

// The report goes through the log's sinks from a buffer of its own: the line that failed may
// still sit in the log's format buffer, on its way to the other endpoint and sinks.
void reportNetworkFailure(zup_log_t* log, int endpoint, zup_error_t failure)
{
    zup_log_endpoint& target = log->endpoints[endpoint];
    char report[kReportSize];
    int length = 0;
    // Kept aside because target.socket is overwritten below, while the report still has to name
    // the descriptor.
    const zup_socket_t socket = target.socket;
    if (failure == ZUP_ERR_NOTSOCK) {
        // The descriptor is no socket any more: it was closed behind the log's back and its number
        // now belongs to someone else's file, which must stay open. Forget it without closing.
        zup_sockaddr_init_null(&target.address);
        // Must come before the report is delivered: delivery re-enters sendDatagrams, which then
        // passes over this endpoint.
        target.socket = ZUP_SOCKET_INVALID;
        length = std::snprintf(report, sizeof report,
                               "zup_log: bad network logging socket %d - network logging disabled: %s (%d)", socket,
                               zup_error_get_name(failure), failure);
        // snprintf returns the length the full text would have had, so the result only shows that
        // formatting worked; strlen gives what really fits in the report.
        if (length > 0)
            zup_log_deliver(log, ZUP_LOGLEVEL_ERROR, nullptr, report, std::strlen(report));
        return;
    }
    char address[kAddressTextSize];
    zup_sockaddr_to_string(&target.address, address, sizeof address);
    length = std::snprintf(report, sizeof report, "zup_log: network logging to %s (fd %d) failed: %s (%d)", address,
                           socket, zup_error_get_name(failure), failure);
    // Set aside so that the report cannot fail on this endpoint again; it may reach the other.
    target.socket = ZUP_SOCKET_INVALID;
    if (length > 0)
        zup_log_deliver(log, ZUP_LOGLEVEL_NOTICE, nullptr, report, std::strlen(report));
    // The endpoint is back for the next message; for the current line its done flag keeps it out.
    // If the other endpoint fails while carrying the report, it is set aside as well, so the
    // nesting ends once both are out.
    target.socket = socket;
}

// Sends one datagram to an endpoint; a failure, or a send that carried nothing beyond the header,
// is reported and ends this line for the endpoint.
void sendToEndpoint(zup_log_t* log, int endpoint, const char* data, size_t length, size_t header, bool* done)
{
    zup_log_endpoint& target = log->endpoints[endpoint];
    // The socket is tested again although sendDatagrams looked at it: the report of one endpoint's
    // failure travels through the other, which may be closed on the way.
    if (*done || !zup_socket_is_valid(target.socket)) {
        *done = true;
        return;
    }
    // Goes in as the number of bytes to send and comes back as the number sent. With a header of
    // 0, as for continuation pieces, a send of 0 bytes counts as a failure.
    size_t sent = length;
    zup_error_t result = zup_socket_sendto(target.socket, data, &sent, &target.address);
    if (result == ZUP_ERR_SUCCESS && sent <= header)
        result = ZUP_ERR_FAULT;
    if (result != ZUP_ERR_SUCCESS) {
        *done = true;
        reportNetworkFailure(log, endpoint, result);
    }
}

// Splits a line over as many datagrams as it needs. With a timestamp the header is 15 + 3 = 18
// bytes, leaving 1440 for text, so a text of 3000 bytes goes out as 1440, 1458 and 102. Each
// endpoint has its own done flag, so one that fails misses the rest of the line while the other
// still gets it.
void sendDatagrams(zup_log_t* log, const char* timestamp, int level, const char* text, size_t length)
{
    bool done[ZUP_NUM_LOG_ENDPOINTS];
    int open = 0;
    for (int endpoint = 0; endpoint < ZUP_NUM_LOG_ENDPOINTS; ++endpoint) {
        done[endpoint] = !zup_socket_is_valid(log->endpoints[endpoint].socket);
        open += done[endpoint] ? 0 : 1;
    }
    if (open == 0)
        return;
    char datagram[ZUP_LOG_DATAGRAM_SIZE];
    size_t header = 0;
    if (timestamp) {
        header = std::strlen(timestamp);
        if (header > sizeof datagram)
            header = sizeof datagram;
        std::memcpy(datagram, timestamp, header);
    }
    // Without a timestamp the datagram still begins with the space, as in " E text".
    const char tail[] = {' ', zup_loglevel_to_string(level)[0], ' '};
    for (char c : tail) {
        if (header < sizeof datagram)
            datagram[header++] = c;
    }
    const size_t first = length < sizeof datagram - header ? length : sizeof datagram - header;
    std::memcpy(datagram + header, text, first);
    for (int endpoint = 0; endpoint < ZUP_NUM_LOG_ENDPOINTS; ++endpoint)
        sendToEndpoint(log, endpoint, datagram, header + first, header, &done[endpoint]);
    // Continuation pieces are sent straight from the text, without a header or a copy.
    for (size_t offset = first; offset < length;) {
        const size_t piece = length - offset < sizeof datagram ? length - offset : sizeof datagram;
        bool anyLeft = false;
        for (int endpoint = 0; endpoint < ZUP_NUM_LOG_ENDPOINTS; ++endpoint) {
            sendToEndpoint(log, endpoint, text + offset, piece, 0, &done[endpoint]);
            anyLeft = anyLeft || !done[endpoint];
        }
        if (!anyLeft)
            return;
        offset += piece;
    }
}

} // namespace

void zup_log_format_timestamp(const zup_utime* time, char* text)
{
    char full[ZUP_CTIME_SIZE];
    if (!zup_utime_ctime(time, full)) {
        text[0] = '\0';
        return;
    }
    // Skips the weekday and its space and stops before the year: "Thu Jun  5 14:03:07 2025"
    // becomes "Jun  5 14:03:07".
    std::snprintf(text, ZUP_LOG_TIMESTAMP_LENGTH + 1, "%15.15s", full + 4);
}

// The text must also be terminated at length, since the system log receives it without a length.
// Reports of network failures call this function again from within the network step, so a sink
// served later, such as the system log, sees the report before the line that caused it.
void zup_log_deliver(zup_log_t* log, int level, const zup_utime* time, const char* text, size_t length)
{
    if (length == 0)
        return;
    char timestamp[ZUP_LOG_TIMESTAMP_LENGTH + 1] = {};
    const char* stamp = nullptr;
    // Formatted once, so that the sinks show the same time, and not at all when no sink wants it.
    if (log->timestamp_bits & kAllTimestampBits) {
        zup_log_format_timestamp(time, timestamp);
        stamp = timestamp;
    }
    if (takes(log, ZUP_LOG_SINK_STDOUT, level))
        writeStreamLine(stdout, stampFor(log, ZUP_LOG_SINK_STDOUT, stamp), level, text, length);
    if (takes(log, ZUP_LOG_SINK_STDERR, level))
        writeStreamLine(stderr, stampFor(log, ZUP_LOG_SINK_STDERR, stamp), level, text, length);
    if (log->stream && takes(log, ZUP_LOG_SINK_STREAM, level))
        writeStreamLine(log->stream, stampFor(log, ZUP_LOG_SINK_STREAM, stamp), level, text, length);
    if (takes(log, ZUP_LOG_SINK_NETWORK, level))
        sendDatagrams(log, stampFor(log, ZUP_LOG_SINK_NETWORK, stamp), level, text, length);
    if (takes(log, ZUP_LOG_SINK_SYSLOG, level))
        zup_system_log_write(systemLogPriority(level), text);
#if ZUP_REFLASHER_BUILD
    // The timestamp is a local array and the text may be the log's format buffer, so the callback
    // must copy what it wants to keep, and do so before it formats another message into this log.
    if (log->custom_fn && takes(log, ZUP_LOG_SINK_CUSTOM, level))
        log->custom_fn(log, stampFor(log, ZUP_LOG_SINK_CUSTOM, stamp), level, text, length);
#endif
}

void zup_vlog_timestamp(zup_log_t* log, int level, const zup_utime* time, const char* format, va_list arguments)
{
    // Rejects a message no sink would take before any buffer is made or text formatted.
    if (log->overall_threshold <= 0 || level > log->overall_threshold)
        return;
    // The buffer is made at the first message that passes the threshold; if that fails, this
    // message is dropped and the next one tries again.
    if (!log->buffer && zup_log_set_bufsize(log, ZUP_LOG_DEFAULT_BUFSIZE) != ZUP_ERR_SUCCESS)
        return;
    const int formatted = std::vsnprintf(log->buffer, log->buffer_size, format, arguments);
    if (formatted <= 0)
        return;
    // vsnprintf returns the uncut length: 20000 characters in a buffer of 16384 give 16383, the
    // last byte being the terminator. The subtraction cannot wrap, because a buffer is never
    // recorded with size 0.
    const size_t length =
        static_cast<size_t>(formatted) < log->buffer_size ? static_cast<size_t>(formatted) : log->buffer_size - 1;
    zup_log_deliver(log, level, time, log->buffer, length);
}

void zup_vlog(zup_log_t* log, int level, const char* format, va_list arguments)
{
    zup_vlog_timestamp(log, level, nullptr, format, arguments);
}

void zup_log(zup_log_t* log, int level, const char* format, ...)
{
    // Repeats the test of zup_vlog_timestamp so that a NULL log is caught before it is read and a
    // suppressed message costs no argument handling.
    if (!log || log->overall_threshold <= 0 || level > log->overall_threshold)
        return;
    va_list arguments;
    va_start(arguments, format);
    zup_vlog_timestamp(log, level, nullptr, format, arguments);
    va_end(arguments);
}

void zup_log_timestamp(zup_log_t* log, int level, const zup_utime* time, const char* format, ...)
{
    if (!log || log->overall_threshold <= 0 || level > log->overall_threshold)
        return;
    va_list arguments;
    va_start(arguments, format);
    zup_vlog_timestamp(log, level, time, format, arguments);
    va_end(arguments);
}

void zup_log_str_timestamp(zup_log_t* log, int level, const zup_utime* time, const char* text)
{
    if (!text || log->overall_threshold <= 0 || level > log->overall_threshold)
        return;
    // Delivers from the caller's memory, so the format buffer is neither needed nor changed and
    // its size sets no limit.
    zup_log_deliver(log, level, time, text, std::strlen(text));
}

void zup_log_str(zup_log_t* log, int level, const char* text)
{
    zup_log_str_timestamp(log, level, nullptr, text);
}
