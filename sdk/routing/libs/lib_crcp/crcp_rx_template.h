#pragma once
// Receive flow templates (0x3240 reply, 0x3241 commit). A header at offset 10 (8 bytes): u8 8,
// u8 0, u16 offset of the first flow template, u16 offset of the first unattached channel list,
// 2 bytes that carry nothing. Templates and unattached channel lists each form a list through
// their "next" fields, newest first.
//
// Flow template record (44 bytes, 4-aligned): see crcp_rx_template below.
// Interface block (2-aligned): u8 -, u8 count n, n entries {u8 receive status, u8 -, u16 offset
//   of the interface's IPv4 socket address or 0}.
// Channel list (2-aligned; 8 + 8n bytes): u16 flow id, u16 next unattached list, u16 count n,
//   u16 0, n entries {u16 receive channel id, u8 0, u8 value, u16 value, u16 transmit channel
//   name offset}.
#include "platform/zup_error.h"
#include "routing/libs/lib_crcp/crcp_util.h"
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstdint>

struct crcp_rx_template {
    uint8_t length; // 44
    uint8_t zero;
    uint8_t id[2];
    uint8_t next[2];
    uint8_t chans[2];
    uint8_t config_flags[4];
    uint8_t manual_flags[4];
    uint8_t name[2];
    uint8_t tx_flow_name[2];
    uint8_t tx_device_name[2];
    uint8_t slots[2];
    uint8_t format[8];
    uint8_t latency_ns[4];
    uint8_t unnamed[2];
    uint8_t status_word[2];
    uint8_t zero2;
    uint8_t status;
    uint8_t interfaces[2];
};
static_assert(sizeof(crcp_rx_template) == 44, "flow template record is 44 bytes on the wire");

struct crcp_rx_template_chans_wire; // a channel list inside a packet

enum : uint32_t { CRCP_RX_TEMPLATE_CHANS_MAX = 256 };

struct crcp_rx_template_chan {
    uint16_t rx_channel_id;
    uint16_t value16;
    uint8_t value8;
    char tx_channel_name[32];
};

// In memory: count (the capacity on input to a read, at most CRCP_RX_TEMPLATE_CHANS_MAX), flow id
// and the entries.
struct crcp_rx_template_chans {
    uint32_t count;
    uint16_t flow_id;
    crcp_rx_template_chan entries[CRCP_RX_TEMPLATE_CHANS_MAX];
};

// The header; size 18.
void crcp_rx_templates_init(ngcp_packet_buf* buf);
// Adds a channel list: attached to the template when one is given, else at the head of the
// unattached lists. Names go through the label table. On failure the packet and the table are as
// before the call (NOMEMORY).
[[nodiscard]] zup_error_t crcp_rx_template_alloc_chans(ngcp_packet_buf* buf, const crcp_rx_template_chans* channels,
                                                       crcp_rx_template* templ, crcp_rx_template_chans_wire** list,
                                                       crcp_util_labels* labels);
// The first (argument NULL) or next record of each list; NULL at the end or when the offset does
// not resolve.
const crcp_rx_template* crcp_rx_template_next_flow(const ngcp_packet* packet, const crcp_rx_template* templ);
const crcp_rx_template_chans_wire* crcp_rx_template_next_chans(const ngcp_packet* packet,
                                                               const crcp_rx_template_chans_wire* list);
uint16_t crcp_rx_template_chans_flow_id(const crcp_rx_template_chans_wire* list);
uint16_t crcp_rx_template_chans_count(const crcp_rx_template_chans_wire* list);
// Reads a list into channels (count: capacity in, number read out); INVALIDDATA when the list
// does not hold the entries to read.
[[nodiscard]] zup_error_t crcp_rx_template_read_chans(const ngcp_packet* packet,
                                                      const crcp_rx_template_chans_wire* list,
                                                      crcp_rx_template_chans* channels);
// The channel list a template names, NULL for none or no resolve.
const crcp_rx_template_chans_wire* crcp_rx_template_chans_of(const ngcp_packet* packet, const crcp_rx_template* templ);
uint16_t crcp_rx_template_id(const crcp_rx_template* templ);
