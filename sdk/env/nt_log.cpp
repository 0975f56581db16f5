/*
 * Checks each message against one derived threshold, formats it once and passes the text to the
 * enabled destinations whose own level admits it. The three log calls do the first check and the
 * formatting; emit does the second check and the writing. All settings sit in one global struct,
 * and whatever changes destinations or levels must end with deriveThreshold, since the early check
 * trusts the stored value. Sending needs nt_logto to have opened the socket; setting an address or
 * interface name opens nothing.
 */
#include "env/nt_log.h"

#include "env/zup_interface_list.h"
#include "env/zup_log_private.h"
#include "env/zup_system_log.h"
#include "platform/zup_string.h"
#include "socket/zup_socket.h"
#include "text/nt_datagram.h"
#include "text/nt_stringbuf.h"

#include <cstdlib>
#include <cstring>
#include <syslog.h>

namespace {

constexpr int kUndefinedLevel = NT_LOG_UNDEFINED;
constexpr uint32_t kStreamDestinations = NT_LOG_TO_STDOUT | NT_LOG_TO_STDERR | NT_LOG_TO_STREAM;

// Both tables are indexed through levelIndex and need an entry for each level from 0 to 8, where 8
// also stands for levels out of range. The first letter of a name marks the level in a datagram,
// so "Notice" and "No error" both give N.
const char* const kLevelNames[] = {"No error", "Debug",          "Info",        "Notice",         "Warning",
                                   "Error",    "Critical error", "Fatal error", "Undefined error"};
const int kSystemLogPriorities[] = {LOG_INFO, LOG_DEBUG, LOG_INFO,  LOG_NOTICE, LOG_WARNING,
                                    LOG_ERR,  LOG_CRIT,  LOG_ALERT, LOG_ERR};

struct LegacySettings {
    uint32_t destinations = NT_LOG_TO_STDERR;
    // Must equal what deriveThreshold gives for the other start values, as nothing derives it at
    // start-up or after a reset.
    int threshold = NT_LOG_WARNING;
    int stream_threshold = NT_LOG_WARNING;
    int stream_timestamps = 1;
    FILE* stream = nullptr;
    int socket_threshold = NT_LOG_ERROR;
    int socket_timestamps = 0;
    zup_sockaddr socket_address{};
    char socket_interface[NT_LOG_SOCKET_INTERFACE_SIZE] = {};
    zup_socket_t socket = ZUP_SOCKET_INVALID;
    size_t tempbuf_size = 0;
    char* tempbuf = nullptr;
};

LegacySettings g_log_settings;

// The re-entry guard of the network destination: a failed send is reported through the logger
// itself, and that report must not go to the socket again. Per thread, as each thread's report
// is its own.
thread_local bool t_sending = false;

int levelIndex(int level)
{
    return level < 0 || level > kUndefinedLevel ? kUndefinedLevel : level;
}

// Stores the lowest level some destination takes, so unwanted messages are dropped before
// formatting. With destinations 0x12, stream level 4 and socket level 5 the result is 4; lowering
// the socket level to 2 makes it 2, and emit then keeps levels 2 and 3 off standard error.
void deriveThreshold()
{
    LegacySettings& settings = g_log_settings;
    if (settings.destinations == 0) {
        settings.threshold = kUndefinedLevel;
        return;
    }
    // The system log has no level of its own, so level 0 must pass; the streams and the socket
    // still apply theirs in emit.
    if (settings.destinations & NT_LOG_TO_SYSLOG) {
        settings.threshold = 0;
        return;
    }
    int threshold = kUndefinedLevel;
    if ((settings.destinations & kStreamDestinations) && settings.stream_threshold < kUndefinedLevel)
        threshold = settings.stream_threshold;
    if ((settings.destinations & NT_LOG_TO_SOCKET) && settings.socket_threshold < threshold)
        threshold = settings.socket_threshold;
    settings.threshold = threshold;
}

void writeLine(FILE* file, const char* timestamp, int level, const char* text)
{
    if (timestamp)
        std::fprintf(file, "%s ", timestamp);
    std::fprintf(file, "%s: %s", nt_loglevel_to_str(level), text);
    const size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n')
        std::fputc('\n', file);
    std::fflush(file);
}

void sendToSocket(int level, const char* timestamp, const char* text)
{
    LegacySettings& settings = g_log_settings;
    char datagram[NT_LOG_SOCKET_BUFFER_SIZE];
    size_t used = 0;
    if (timestamp && settings.socket_timestamps) {
        const int written = std::snprintf(datagram, sizeof datagram, "%s ", timestamp);
        used = written > 0 && static_cast<size_t>(written) < sizeof datagram ? static_cast<size_t>(written) : 0;
    }
    std::snprintf(datagram + used, sizeof datagram - used, "%c %s", nt_loglevel_to_str(level)[0], text);
    // The terminator is sent too: "W disk" has 6 characters, so length starts at 7.
    size_t length = std::strlen(datagram) + 1;
    const zup_error_t result =
        nt_sendto_segments(settings.socket, datagram, &length, &settings.socket_address, NT_LOG_SOCKET_SEGMENT_SIZE);
    if (result != ZUP_ERR_SUCCESS) {
        t_sending = true;
        nt_log(NT_LOG_NOTICE, "%s: network logging failed: %s (%d)", "log_socket", zup_error_get_name(result), result);
        t_sending = false;
    }
}

void emit(int level, const char* text)
{
    LegacySettings& settings = g_log_settings;
    char timestamp[ZUP_LOG_TIMESTAMP_LENGTH + 1] = {};
    if (settings.stream_timestamps || settings.socket_timestamps)
        zup_log_format_timestamp(nullptr, timestamp);
    const char* streamStamp = settings.stream_timestamps ? timestamp : nullptr;
    if (level >= settings.stream_threshold) {
        if (settings.destinations & NT_LOG_TO_STDOUT)
            writeLine(stdout, streamStamp, level, text);
        if (settings.destinations & NT_LOG_TO_STDERR)
            writeLine(stderr, streamStamp, level, text);
        if ((settings.destinations & NT_LOG_TO_STREAM) && settings.stream)
            writeLine(settings.stream, streamStamp, level, text);
    }
    if (settings.destinations & NT_LOG_TO_SYSLOG)
        zup_system_log_write(kSystemLogPriorities[levelIndex(level)], text);
    // The socket comes last because a failed send calls nt_log, which formats into the same
    // temporary buffer when one is set and so overwrites text; by then nothing reads it again.
    if ((settings.destinations & NT_LOG_TO_SOCKET) && level >= settings.socket_threshold && !t_sending &&
        zup_socket_is_valid(settings.socket))
        sendToSocket(level, timestamp, text);
}

void openSocket()
{
    LegacySettings& settings = g_log_settings;
    // A socket already open is kept as it is, so a changed interface name takes effect only after
    // nt_logto has closed the socket and opened it again.
    if (zup_socket_is_valid(settings.socket) || zup_socket_init_datagram(&settings.socket, AF_INET) != ZUP_ERR_SUCCESS)
        return;
    if (settings.socket_interface[0] == '\0')
        return;
    zup_interface interface {
    };
    if (zup_interface_get_by_name(&interface, settings.socket_interface) == ZUP_ERR_SUCCESS)
        (void)zup_socket_set_multicast_interface(settings.socket, &interface);
}

} // namespace

void nt_log(int level, const char* format, ...)
{
    LegacySettings& settings = g_log_settings;
    if (level < settings.threshold || !format)
        return;
    va_list arguments;
    va_start(arguments, format);
    if (settings.tempbuf) {
        const int formatted = std::vsnprintf(settings.tempbuf, settings.tempbuf_size, format, arguments);
        va_end(arguments);
        // For a text longer than the buffer vsnprintf cuts it but returns the full length, so the
        // cut text is still emitted; only empty and failed results are dropped.
        if (formatted > 0)
            emit(level, settings.tempbuf);
        return;
    }
    char* text = nullptr;
    const int formatted = vasprintf(&text, format, arguments);
    va_end(arguments);
    if (formatted > 0)
        emit(level, text);
    // vasprintf allocates even for an empty result, which must be freed though it is not emitted;
    // after a failure there is no valid pointer to free.
    if (formatted >= 0)
        std::free(text);
}

void nt_log_str(int level, const char* text)
{
    if (!text || !*text || level < g_log_settings.threshold)
        return;
    emit(level, text);
}

void nt_log_strbuf(int level, nt_stringbuf* buffer)
{
    LegacySettings& settings = g_log_settings;
    if (!buffer || level < settings.threshold)
        return;
    if (settings.tempbuf) {
        // The size is nonzero whenever tempbuf is set, so the subtraction cannot wrap; it leaves
        // one byte for the terminator.
        nt_stringbuf_substr(buffer, settings.tempbuf, 0, static_cast<uint32_t>(settings.tempbuf_size - 1));
        nt_log_str(level, settings.tempbuf);
        return;
    }
    nt_log_str(level, nt_stringbuf_rawbuf(buffer));
}

void nt_logto(uint32_t destinations)
{
    LegacySettings& settings = g_log_settings;
    settings.destinations = destinations;
    if (destinations & NT_LOG_TO_SOCKET)
        openSocket();
    else
        zup_socket_close(&settings.socket);
    deriveThreshold();
}

uint32_t nt_logto_get()
{
    return g_log_settings.destinations;
}

int nt_log_threshold()
{
    return g_log_settings.threshold;
}

void nt_log_set_stream_threshold(int level)
{
    g_log_settings.stream_threshold = level;
    deriveThreshold();
}

int nt_log_get_stream_threshold()
{
    return g_log_settings.stream_threshold;
}

void nt_log_set_socket_threshold(int level)
{
    g_log_settings.socket_threshold = level;
    deriveThreshold();
}

void nt_log_set_stream(FILE* stream)
{
    g_log_settings.stream = stream;
}

FILE* nt_log_get_stream()
{
    return g_log_settings.stream;
}

FILE* nt_log_get_stream_active()
{
    const LegacySettings& settings = g_log_settings;
    // The stream bit without a stream falls through: 0x21 with no stream set gives standard
    // output.
    if ((settings.destinations & NT_LOG_TO_STREAM) && settings.stream)
        return settings.stream;
    if (settings.destinations & NT_LOG_TO_STDERR)
        return stderr;
    if (settings.destinations & NT_LOG_TO_STDOUT)
        return stdout;
    return nullptr;
}

void nt_log_set_socket_addr(const zup_sockaddr* address)
{
    if (address)
        g_log_settings.socket_address = *address;
    else
        zup_sockaddr_init_null(&g_log_settings.socket_address);
}

void nt_log_set_socket_interface(const char* name)
{
    zup_char_lcpy(g_log_settings.socket_interface, name ? name : "", NT_LOG_SOCKET_INTERFACE_SIZE - 1);
}

void nt_log_set_tempbuf(size_t size, char* buffer)
{
    // Pointer and size are set or cleared together. Only the pointer is kept, so the caller must
    // keep the buffer alive until it is replaced or the settings are reset.
    const bool usable = buffer && size > 0;
    g_log_settings.tempbuf = usable ? buffer : nullptr;
    g_log_settings.tempbuf_size = usable ? size : 0;
}

const char* nt_loglevel_to_str(int level)
{
    return kLevelNames[levelIndex(level)];
}

void nt_log_reset_settings()
{
    // Closed before the assignment overwrites the handle. The caller's stream and temporary buffer
    // are only forgotten, neither closed nor freed.
    zup_socket_close(&g_log_settings.socket);
    g_log_settings = LegacySettings{};
}
