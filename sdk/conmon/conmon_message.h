#pragma once
// Device messages of the control-and-monitoring protocol: a 24-byte big-endian head and a body of
// at most 1448 bytes, and the duplicate window by which a channel recognises a message that
// reaches it a second time (over the other network, or repeated) within its window.
//
// The head is read and written in place through a pointer to its first byte; results are in host
// order.
#include "common/orvik_id.h"
#include "platform/zup_error.h"
#include "socket/zup_sockaddr.h"
#include "socket/zup_time.h"

#include <cstdint>

#define CONMON_MESSAGE_HEAD_SIZE     24
#define CONMON_MESSAGE_MAX_BODY_SIZE 1448
#define CONMON_MESSAGE_MAX_SIZE      (CONMON_MESSAGE_HEAD_SIZE + CONMON_MESSAGE_MAX_BODY_SIZE)
// Class of a vendor-specific message, whose body format is given by the vendor id.
#define CONMON_MESSAGE_CLASS_VENDOR_SPECIFIC 0xFFFF
#define CONMON_VENDOR_ID_SIZE                8

// The window every channel keeps: 32 entries, each live for 2 s.
#define CONMON_MESSAGE_WINDOW_COUNT   32
#define CONMON_MESSAGE_WINDOW_SECONDS 2

struct conmon_message_head {
    uint8_t bytes[CONMON_MESSAGE_HEAD_SIZE];
};

typedef uint8_t conmon_message_body_t[CONMON_MESSAGE_MAX_BODY_SIZE];

// A whole message: head and body, as a channel receives it.
struct conmon_message {
    conmon_message_head head;
    conmon_message_body_t body;
};

uint16_t conmon_message_head_get_message_class(const conmon_message_head* head);
uint16_t conmon_message_head_get_size(const conmon_message_head* head);
// size - 24 modulo 2^16: callers check the size first.
uint16_t conmon_message_head_get_body_size(const conmon_message_head* head);
uint16_t conmon_message_head_get_seqnum(const conmon_message_head* head);
uint16_t conmon_message_head_get_process_id(const conmon_message_head* head);
const uint8_t* conmon_message_head_get_source_id(const conmon_message_head* head);
const uint8_t* conmon_message_head_get_vendor_id(const conmon_message_head* head);
void conmon_message_head_get_instance_id(const conmon_message_head* head, orvik_instance_id* id);

// INVALIDPARAMETER (nothing written) for a body over 1448 bytes; else size, class and vendor id
// written and the body copied behind the head. Seqnum, process id and source stay as they are.
[[nodiscard]] zup_error_t conmon_message_init(conmon_message* message, uint16_t message_class, const uint8_t* vendor_id,
                                              const void* body, uint16_t body_size);
void conmon_message_head_set_size(conmon_message_head* head, uint16_t size);
void conmon_message_head_set_message_class(conmon_message_head* head, uint16_t message_class);
void conmon_message_head_set_vendor_id(conmon_message_head* head, const uint8_t* vendor_id);
void conmon_message_head_set_seqnum(conmon_message_head* head, uint16_t seqnum);
void conmon_message_head_set_instance_id(conmon_message_head* head, const orvik_instance_id* id);

struct conmon_message_window_entry {
    uint16_t key;
    orvik_instance_id source;
    uint16_t networks; // bit per network the message arrived on; 0 marks an unused entry
    zup_sockaddr from[2];
    zup_utime time;
};

struct conmon_message_window {
    uint16_t count;
    uint16_t window;
    uint16_t next;
    conmon_message_window_entry* entries;
};

// NULL when memory runs out (nothing left allocated) or for a count of 0.
conmon_message_window* conmon_message_window_new(uint16_t count, uint16_t window_seconds);
void conmon_message_window_delete(conmon_message_window* window);
// 1 when the message is new (entered), 0 for a duplicate. The network is 0 or 1 (the channel's own
// index; anything else is a programming error). `from` may be NULL (the slot is left alone).
int conmon_message_window_add(conmon_message_window* window, const orvik_instance_id* source, uint16_t key,
                              uint16_t network, const zup_sockaddr* from, const zup_utime* now);
