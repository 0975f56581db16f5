// AES67 stream descriptor accessors.
#include "routing/src/orvik_aes67.h"

uint64_t orvik_sdp_get_session_id(const orvik_sdp_descriptor* sdp)
{
    return sdp->origin_session_id;
}

uint32_t orvik_sdp_get_origin_addr(const orvik_sdp_descriptor* sdp)
{
    return sdp->origin_address;
}

// The text belongs to the descriptor, so the pointer is good only while that descriptor exists and
// is not refilled; a caller that needs it longer must copy it.
const char* orvik_sdp_get_origin_username(const orvik_sdp_descriptor* sdp)
{
    return sdp->origin_user_name;
}

const char* orvik_sdp_get_session_name(const orvik_sdp_descriptor* sdp)
{
    return sdp->session_name;
}

const char* orvik_sdp_get_session_information(const orvik_sdp_descriptor* sdp)
{
    return sdp->session_information;
}

uint32_t orvik_sdp_get_session_conn_addr(const orvik_sdp_descriptor* sdp)
{
    return sdp->connection_address;
}

// The stored mark is passed on without being reduced to 0 or 1, so test it for non-zero and not
// for equality with 1.
uint32_t orvik_sdp_source_is_orvik(const orvik_sdp_descriptor* sdp)
{
    return sdp->source_is_orvik;
}

uint32_t orvik_sdp_get_stream_sample_rate(const orvik_sdp_descriptor* sdp)
{
    return sdp->stream_sample_rate;
}

uint16_t orvik_sdp_get_stream_encoding(const orvik_sdp_descriptor* sdp)
{
    return sdp->stream_encoding;
}

uint16_t orvik_sdp_get_stream_num_chans(const orvik_sdp_descriptor* sdp)
{
    return sdp->stream_channel_count;
}

uint16_t orvik_sdp_stream_get_port(const orvik_sdp_descriptor* sdp)
{
    return sdp->media_port;
}

uint8_t orvik_sdp_get_stream_payload_type(const orvik_sdp_descriptor* sdp)
{
    return sdp->stream_payload_type;
}

sdp_stream_direction orvik_sdp_get_stream_dir(const orvik_sdp_descriptor* sdp)
{
    // The cast checks nothing: a stored value that matches no enumerator reaches the caller as it
    // is.
    return static_cast<sdp_stream_direction>(sdp->stream_direction);
}

const uint8_t* orvik_sdp_get_network_clock_ref(const orvik_sdp_descriptor* sdp)
{
    return sdp->network_clock_reference;
}

const char* orvik_sdp_get_network_clock_ref_domain(const orvik_sdp_descriptor* sdp)
{
    // Only the first character is tested, so an empty text becomes NULL while "0" is still
    // returned as a domain.
    return sdp->network_clock_reference_domain[0] ? sdp->network_clock_reference_domain : nullptr;
}

uint32_t orvik_sdp_get_media_clock_offset(const orvik_sdp_descriptor* sdp)
{
    return sdp->media_clock_offset;
}

// An empty title is returned as the descriptor holds it, not turned into NULL as the clock domain
// is.
const char* orvik_sdp_get_media_title(const orvik_sdp_descriptor* sdp)
{
    return sdp->media_title;
}
