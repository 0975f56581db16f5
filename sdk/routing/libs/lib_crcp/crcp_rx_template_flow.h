#pragma once
// Receive flow templates made from, and read into, a routing model receive flow.
#include "routing/libs/lib_crcp/crcp_rx_template.h"
#include "routing/model/nrm_types.h"

// Only the interface count is used: a read fills at most that many interfaces.
struct crcp_rx_template_limits {
    uint32_t rx_channels;
    uint32_t interfaces;
};

// Adds a template filled from the flow (names through the label table), with its interface block
// and, when channels are given, an attached channel list, at the head of the template list. On
// failure the packet and the table are as before the call (NOMEMORY).
[[nodiscard]] zup_error_t crcp_rx_template_alloc_flow_with_chans(ngcp_packet_buf* buf, const nrm_rxflow* flow,
                                                                 const crcp_rx_template_chans* channels,
                                                                 crcp_rx_template** templ,
                                                                 crcp_rx_template_chans_wire** list,
                                                                 crcp_util_labels* labels);
[[nodiscard]] zup_error_t crcp_rx_template_alloc_flow(ngcp_packet_buf* buf, const nrm_rxflow* flow,
                                                      crcp_rx_template** templ, crcp_util_labels* labels);
// Reads a received template into the flow (interfaces up to the limits and the flow's own table)
// and, when channels are given, its channel list (none: count 0, flow id 0). INVALIDDATA when the
// interface block, an address or the channel list does not resolve.
[[nodiscard]] zup_error_t crcp_rx_template_read_flow(const ngcp_packet* packet, const crcp_rx_template* templ,
                                                     nrm_rxflow* flow, const crcp_rx_template_limits* limits,
                                                     crcp_rx_template_chans* channels);
