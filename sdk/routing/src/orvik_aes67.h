#pragma once
// Read-only accessors of an announced AES67 stream: the SAP/SDP parse result of the discovery
// client (`sdp_descriptor`), as the receive-flow configuration reads it. None validates or
// changes the descriptor; texts and the clock reference point into it. The descriptor must exist.
#include "browse/nb_sdp.h"

#include <cstdint>

using orvik_sdp_descriptor = sdp_descriptor;

uint64_t orvik_sdp_get_session_id(const orvik_sdp_descriptor* sdp);
uint32_t orvik_sdp_get_origin_addr(const orvik_sdp_descriptor* sdp); // IPv4, network order
const char* orvik_sdp_get_origin_username(const orvik_sdp_descriptor* sdp);
const char* orvik_sdp_get_session_name(const orvik_sdp_descriptor* sdp);
const char* orvik_sdp_get_session_information(const orvik_sdp_descriptor* sdp);
uint32_t orvik_sdp_get_session_conn_addr(const orvik_sdp_descriptor* sdp); // IPv4, network order
// Non-zero when the "keywds" attribute marks the source as a device of this technology.
uint32_t orvik_sdp_source_is_orvik(const orvik_sdp_descriptor* sdp);
uint32_t orvik_sdp_get_stream_sample_rate(const orvik_sdp_descriptor* sdp);
uint16_t orvik_sdp_get_stream_encoding(const orvik_sdp_descriptor* sdp); // 16, 24 or 32
uint16_t orvik_sdp_get_stream_num_chans(const orvik_sdp_descriptor* sdp);
uint16_t orvik_sdp_stream_get_port(const orvik_sdp_descriptor* sdp);
uint8_t orvik_sdp_get_stream_payload_type(const orvik_sdp_descriptor* sdp);
sdp_stream_direction orvik_sdp_get_stream_dir(const orvik_sdp_descriptor* sdp);
// The 6-byte EUI-48 of the PTP grandmaster.
const uint8_t* orvik_sdp_get_network_clock_ref(const orvik_sdp_descriptor* sdp);
// The PTP domain text, NULL when empty.
const char* orvik_sdp_get_network_clock_ref_domain(const orvik_sdp_descriptor* sdp);
uint32_t orvik_sdp_get_media_clock_offset(const orvik_sdp_descriptor* sdp);
const char* orvik_sdp_get_media_title(const orvik_sdp_descriptor* sdp);
