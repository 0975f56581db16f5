#pragma once
// The log record and the delivery shared by the log's files and the legacy logger.
#include "env/zup_log.h"
#include "socket/zup_socket.h"

struct zup_log_endpoint {
    zup_sockaddr address;
    zup_interface interface; // an empty name: the system's default multicast interface
    zup_socket_t socket;     // -1 while closed
};

struct zup_log_t {
    char name[ZUP_LOG_NAME_SIZE];
    int overall_threshold; // the highest sink threshold
    int thresholds[ZUP_LOG_NUM_SINKS];
    uint32_t timestamp_bits;
    FILE* stream;
    zup_log_endpoint endpoints[ZUP_NUM_LOG_ENDPOINTS];
#if ZUP_REFLASHER_BUILD
    zup_log_custom_fn custom_fn;
    void* custom_context;
#endif
    char* buffer;
    size_t buffer_size;
    int buffer_is_external;
};

// "%15.15s" of the ctime text of `time` (NULL: the time of day now) from its fifth character on:
// "Jun  5 14:03:07". text needs ZUP_LOG_TIMESTAMP_LENGTH + 1 bytes.
void zup_log_format_timestamp(const zup_utime* time, char* text);

// Hands a text of length bytes to the sinks whose threshold takes the level.
void zup_log_deliver(zup_log_t* log, int level, const zup_utime* time, const char* text, size_t length);
