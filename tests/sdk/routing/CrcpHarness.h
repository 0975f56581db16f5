#pragma once
// Reads a routing-control packet of one message kind with the SDK's readers and writes what they
// give as JSON, in the shape the python3 codec (tests/peers/crcp/crcp_codec.py) reads the same
// kind into, so that the two can be compared field by field. The program crcp_codec_harness is
// this function with hex in and JSON out.
#include <cstdint>
#include <string>
#include <vector>

// The kinds: query_range, tx_channels, tx_aliases, dbu, rx_channels, subscriptions, relabel,
// node_query, node_relabel, identity, addr_list, reload, soft_limits, error_query, tx_flows,
// rx_flows, template_chans. An unknown kind gives "".
std::string crcpReadAsJson(const std::string& kind, const std::vector<uint8_t>& packet);
