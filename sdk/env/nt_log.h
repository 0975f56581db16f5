#pragma once
// The older process-wide logger, with one static set of settings. Levels run the other way from
// the log object's: higher is more severe, and a destination takes a message at or above its
// threshold. The start settings send Warning (4) and more severe messages to standard error,
// stamped: "Jun  5 14:03:07 Warning: text".
//
// Settings are process-wide and read without locking: change them before worker threads log.
// Without a temporary buffer every message formats into a heap text of its own, so threads
// never share a format buffer.
#include "platform/zup_error.h"
#include "socket/zup_sockaddr.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct nt_stringbuf;

enum nt_loglevel : int {
    NT_LOG_NO_ERROR = 0,
    NT_LOG_DEBUG = 1,
    NT_LOG_INFO = 2,
    NT_LOG_NOTICE = 3,
    NT_LOG_WARNING = 4,
    NT_LOG_ERROR = 5,
    NT_LOG_CRITICAL = 6,
    NT_LOG_FATAL = 7,
    NT_LOG_UNDEFINED = 8,
};

// Destination bits.
enum : uint32_t {
    NT_LOG_TO_STDOUT = 0x01,
    NT_LOG_TO_STDERR = 0x02,
    NT_LOG_TO_SYSLOG = 0x04,
    NT_LOG_TO_SOCKET = 0x10,
    NT_LOG_TO_STREAM = 0x20,
};

#define NT_LOG_SOCKET_INTERFACE_SIZE 64 // 62 characters are kept
#define NT_LOG_SOCKET_BUFFER_SIZE    4096
#define NT_LOG_SOCKET_SEGMENT_SIZE   1458

void nt_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// NULL and empty texts are dropped.
void nt_log_str(int level, const char* text);
// The buffer's text (cut to the temporary buffer when one is set).
void nt_log_strbuf(int level, nt_stringbuf* buffer);

// Setting NT_LOG_TO_SOCKET opens the datagram socket (on the named multicast interface, when one
// is set and found); clearing it closes the socket.
void nt_logto(uint32_t destinations);
uint32_t nt_logto_get();
// The lowest level any destination takes: 8 with no destination, 0 with the system log.
int nt_log_threshold();
void nt_log_set_stream_threshold(int level);
int nt_log_get_stream_threshold();
void nt_log_set_socket_threshold(int level);
void nt_log_set_stream(FILE* stream);
FILE* nt_log_get_stream();
// The stream (bit 0x20, when set), else standard error (0x02), else standard output (0x01), else NULL.
FILE* nt_log_get_stream_active();
void nt_log_set_socket_addr(const zup_sockaddr* address);
// Taken when the socket is next opened by nt_logto; NULL empties it.
void nt_log_set_socket_interface(const char* name);
// Messages are formatted into this buffer from now on (NULL: a heap text per message).
void nt_log_set_tempbuf(size_t size, char* buffer);
// "No error" ... "Fatal error"; "Undefined error" above 8.
const char* nt_loglevel_to_str(int level);

// Back to the start settings, closing the socket: for tests that change them.
void nt_log_reset_settings();
