#pragma once
// The SDK's log object. A log formats a message once and hands it to its sinks, each with its own
// level threshold: two UDP endpoints (datagrams of at most 1458 bytes), standard output, standard
// error, a stream the owner supplies, the system log and (Reflasher build) a callback of the
// owner's. Lower levels are more severe; a sink takes a message whose level is 1 or more and not
// above its threshold, so threshold 0 takes nothing and 7 takes everything.
//
// Standard output, standard error and the stream get "[timestamp ]Level text\n" and are flushed;
// the system log gets the text at the level's priority; a datagram starts with "[timestamp] L "
// (the level name's first letter), and text that does not fit follows in raw datagrams. The
// timestamp is the 15 characters "Jun  5 14:03:07" of the time of day.
//
// A log belongs to the thread of its environment and takes no lock.
#include "platform/zup_error.h"
#include "platform/zup_profile.h"
#include "socket/zup_interface.h"
#include "socket/zup_sockaddr.h"
#include "socket/zup_time.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct zup_log_t;

enum zup_loglevel_t : int {
    ZUP_LOGLEVEL_NONE = 0,
    ZUP_LOGLEVEL_CRITICAL = 1,
    ZUP_LOGLEVEL_ERROR = 2,
    ZUP_LOGLEVEL_WARNING = 3,
    ZUP_LOGLEVEL_NOTICE = 4,
    ZUP_LOGLEVEL_INFO = 5,
    ZUP_LOGLEVEL_DEBUG = 6,
    ZUP_LOGLEVEL_VERBOSE = 7,
};

// Sink indexes; the timestamp bit of sink i is 1 << i.
enum zup_log_sink : int {
    ZUP_LOG_SINK_NETWORK = 0,
    ZUP_LOG_SINK_STDOUT = 1,
    ZUP_LOG_SINK_STDERR = 2,
    ZUP_LOG_SINK_STREAM = 3,
    ZUP_LOG_SINK_SYSLOG = 4,
#if ZUP_REFLASHER_BUILD
    ZUP_LOG_SINK_CUSTOM = 5,
    ZUP_LOG_NUM_SINKS = 6,
#else
    ZUP_LOG_NUM_SINKS = 5,
#endif
};

#define ZUP_NUM_LOG_ENDPOINTS    2
#define ZUP_LOG_NAME_SIZE        128   // 127 characters and the terminator
#define ZUP_LOG_DEFAULT_BUFSIZE  16384 // the format buffer a log makes at its first message
#define ZUP_LOG_DATAGRAM_SIZE    1458
#define ZUP_LOG_TIMESTAMP_LENGTH 15

// "None" ... "Verbose"; "Undef" above 7.
const char* zup_loglevel_to_string(int level);
// A text starting with a digit: its decimal value when 0 to 7, else 8. Otherwise the level whose
// name equals the text ignoring case, else 8.
int zup_loglevel_from_string(const char* text);

// Every threshold 0, timestamps on standard output, standard error and the stream (0x0E), no
// stream, both endpoints closed, no format buffer yet. NULL when memory runs out.
zup_log_t* zup_log_new();
// Closes both endpoint sockets and frees an own buffer and the record. NULL does nothing.
void zup_log_delete(zup_log_t* log);

void zup_log_set_name(zup_log_t* log, const char* name); // cut to 127 characters
const char* zup_log_get_name(const zup_log_t* log);      // NULL for a NULL log

// An own format buffer of size bytes: INVALIDSTATE while an external buffer is in use; a size not
// above the current own size only lowers the recorded size; a larger one allocates a zeroed
// buffer (NOMEMORY keeps the old one); 0 drops the buffer.
[[nodiscard]] zup_error_t zup_log_set_bufsize(zup_log_t* log, size_t size);
// A non-NULL buffer of size > 0 becomes the format buffer (the caller's; an own one is freed);
// otherwise an external buffer is dropped and an own one stays.
void zup_log_set_external_buf(zup_log_t* log, char* buffer, size_t size);

int zup_log_threshold(const zup_log_t* log, int sink);
void zup_log_set_threshold(zup_log_t* log, int sink, int level);
void zup_log_set_all_thresholds(zup_log_t* log, int level);
void zup_log_set_timestamping(zup_log_t* log, int sink, int on);
// Every sink's bit (0x3F in the Reflasher build, 0x1F in the Halvard build) or none.
void zup_log_set_all_timestamping(zup_log_t* log, int on);
uint32_t zup_log_timestamp_bits(const zup_log_t* log);

// Copies the address and opens the endpoint's IPv4 datagram socket when it is closed, applying
// the endpoint's multicast interface when that has a name. NULL clears the address and closes the
// socket. The endpoint is 0 or 1 (anything else stops the process). The socket's error when it
// cannot be opened (the address is kept, the endpoint stays closed).
[[nodiscard]] zup_error_t zup_log_set_sockaddr_by_endpoint(zup_log_t* log, const zup_sockaddr* address, int endpoint);
[[nodiscard]] zup_error_t zup_log_set_sockaddr(zup_log_t* log, const zup_sockaddr* address);
// Copies the interface (NULL: none) and applies it at once to an open socket (NULL: the system's
// default).
void zup_log_set_multicast_interface_by_endpoint(zup_log_t* log, const zup_interface* interface, int endpoint);
void zup_log_set_multicast_interface(zup_log_t* log, const zup_interface* interface);
const zup_sockaddr* zup_log_sockaddr_by_endpoint(const zup_log_t* log, int endpoint);
const zup_sockaddr* zup_log_sockaddr(const zup_log_t* log);

void zup_log_set_stream(zup_log_t* log, FILE* stream); // not owned
FILE* zup_log_stream(const zup_log_t* log);

#if ZUP_REFLASHER_BUILD
// The custom sink: (log, timestamp text or NULL, level, text, text length).
typedef void (*zup_log_custom_fn)(zup_log_t* log, const char* timestamp, int level, const char* text, size_t length);
void zup_log_set_custom_fn(zup_log_t* log, zup_log_custom_fn fn);
void zup_log_set_custom_context(zup_log_t* log, void* context);
void* zup_log_get_custom_context(const zup_log_t* log);
#endif

// Formats printf-style and delivers; nothing for a NULL log or a level above every threshold.
// Formatting failures and empty results drop the message; a long one is cut to the buffer.
void zup_log(zup_log_t* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same stamped with the time of day `time` (NULL: now).
void zup_log_timestamp(zup_log_t* log, int level, const zup_utime* time, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void zup_vlog(zup_log_t* log, int level, const char* format, va_list arguments) __attribute__((format(printf, 3, 0)));
void zup_vlog_timestamp(zup_log_t* log, int level, const zup_utime* time, const char* format, va_list arguments)
    __attribute__((format(printf, 4, 0)));
// A ready text, whole, without formatting.
void zup_log_str(zup_log_t* log, int level, const char* text);
void zup_log_str_timestamp(zup_log_t* log, int level, const zup_utime* time, const char* text);
