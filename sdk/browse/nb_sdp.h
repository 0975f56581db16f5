#pragma once
// SAP announcements (RFC 2974) and the subset of their SDP session descriptions (RFC 4566) that an
// AES67 stream needs: one audio RTP/AVP section in L16, L24 or L32, its packet time, its PTP clock
// reference ("IEEE1588-2008") and its direct media clock offset. Everything else is skipped or
// refused. No sockets, no state between calls.
//
// The datagram is outside input: every byte is read through the SDK's bounded reader or within
// the given length, and the SDP text is cut into lines in place (each line end becomes a NUL), so
// the datagram buffer must be writable and is changed.
//
// The Halvard build's record has no source-is-Orvik field and no media title: there "keywds"
// attributes are ignored like any unknown attribute and "i=" lines inside the media section have
// no handler.
#include "platform/zup_error.h"
#include "platform/zup_profile.h"

#include <cstddef>
#include <cstdint>

#define SDP_ORIGIN_USER_NAME_SIZE  16
#define SDP_SESSION_NAME_SIZE      64
#define SDP_SESSION_INFO_SIZE      128
#define SDP_CLOCK_DOMAIN_SIZE      16
#define SDP_MEDIA_TITLE_SIZE       128
#define SDP_NETWORK_CLOCK_REF_SIZE 6

// SDP flags: each set when its line was read.
enum : uint32_t {
    SDP_FLAG_ORIGIN = 0x1,
    SDP_FLAG_CONNECTION = 0x2,
    SDP_FLAG_TIME = 0x4,
    SDP_FLAG_MEDIA = 0x8,
};

// Audio flags: each set when its attribute was read.
enum : uint32_t {
    SDP_AUDIO_FLAG_RTPMAP = 0x1,
    SDP_AUDIO_FLAG_PTIME = 0x2,
    SDP_AUDIO_FLAG_TS_REFCLK = 0x4,
    SDP_AUDIO_FLAG_MEDIACLK = 0x8,
};

enum sdp_stream_direction : uint32_t {
    SDP_STREAM_DIRECTION_NONE = 0,
    SDP_STREAM_DIRECTION_RECVONLY = 1,
    SDP_STREAM_DIRECTION_SENDRECV = 2,
    SDP_STREAM_DIRECTION_SENDONLY = 3,
};

#define SDP_ORIGIN_ADDRESS_TYPE_IP4 2

// A field is meaningful when its flag is set.
struct sdp_descriptor {
    uint32_t sdp_flags;
    uint64_t origin_session_id;
    uint64_t origin_session_version;
    uint32_t origin_address_type;
    uint32_t origin_address; // IPv4, network order
    char origin_user_name[SDP_ORIGIN_USER_NAME_SIZE];
    char session_name[SDP_SESSION_NAME_SIZE];
    char session_information[SDP_SESSION_INFO_SIZE];
    uint32_t connection_address; // IPv4, network order
    uint8_t connection_address_count;
    uint8_t connection_ttl;
#if ZUP_REFLASHER_BUILD
    uint32_t source_is_orvik;
#endif
    uint32_t audio_flags;
    uint32_t stream_sample_rate; // Hz
    uint32_t packet_time;        // microseconds
    uint16_t stream_encoding;    // bits: 16, 24 or 32
    uint16_t stream_channel_count;
    uint16_t media_port;
    uint16_t media_port_count;
    uint32_t stream_direction; // sdp_stream_direction
    uint8_t stream_payload_type;
    uint8_t network_clock_reference[SDP_NETWORK_CLOCK_REF_SIZE]; // EUI-48 of the PTP grandmaster
    char network_clock_reference_domain[SDP_CLOCK_DOMAIN_SIZE];
    uint32_t media_clock_offset;
#if ZUP_REFLASHER_BUILD
    char media_title[SDP_MEDIA_TITLE_SIZE];
#endif
};

enum : uint32_t {
    SAP_MESSAGE_TYPE_ANNOUNCEMENT = 0,
    SAP_MESSAGE_TYPE_DELETION = 1,
};

// The SAP fields and the session description of one datagram.
struct sdp_parsed_structure {
    uint32_t message_type;
    uint16_t message_id_hash;    // the header's value (read big-endian)
    uint32_t originating_source; // IPv4, network order
    sdp_descriptor descriptor;
};

// The SAP header before the authentication data, and the payload type that follows it.
#define SAP_HEADER_SIZE       8
#define SAP_PAYLOAD_TYPE      "application/sdp"
#define SAP_PAYLOAD_TYPE_SIZE 16 // with its NUL

// INVALIDDATA (after one line on standard output) for a datagram the SAP checks refuse,
// NOTSUPPORTED for any failure inside the SDP text (the record then holds what was read before
// it), else 0. The record is cleared first.
[[nodiscard]] zup_error_t get_sdp_parsed_structure(uint8_t* datagram, size_t length, sdp_parsed_structure* parsed);
// NODATA for 8 bytes or fewer; NOTSUPPORTED for another version, encryption or compression;
// INVALIDDATA for hash 0, source 0, no SDP byte left, or another payload type.
[[nodiscard]] zup_error_t sanity_check_sap_packet(const uint8_t* datagram, size_t length);
// 24 + 4N; the datagram must hold its first two bytes.
zup_error_t get_sdp_buf_offset(const uint8_t* datagram, size_t* offset);
// The datagram must hold the 8-byte header.
void populate_sap_params(const uint8_t* datagram, sdp_parsed_structure* parsed);
// Reads an SDP text of length bytes into the description (cleared first); the text is cut into
// lines in place.
[[nodiscard]] zup_error_t sdp_message_read(sdp_descriptor* descriptor, char* text, size_t length);

int has_sdp_flag(const sdp_descriptor* descriptor, uint32_t bits);
void set_sdp_flag(sdp_descriptor* descriptor, uint32_t bits);
int has_audio_flag(const sdp_descriptor* descriptor, uint32_t bits);
void set_audio_flag(sdp_descriptor* descriptor, uint32_t bits);
