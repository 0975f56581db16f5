// The SDP line handlers other than attributes: origin, session name and information,
// connection, timing, media and media title. Each returns 0, or TRUNCATED, NOTSUPPORTED or
// ALREADY for a line the reading passes over, or INVALIDDATA, which ends the reading.
#include "browse/nb_sdp_private.h"
#include "socket/zup_resolve.h"

#include <cstdio>
#include <cstring>

namespace {

// A text line's value kept to size - 1 characters: INVALIDDATA when empty, TRUNCATED when cut.
zup_error_t keep_text(char* field, size_t size, const sdp_line* line)
{
    // The length is measured on the whole value to tell a cut from a fit: in a field of 64, 63
    // characters fit, while 64 are stored as 63 and give TRUNCATED. The cut text is kept.
    const size_t length = std::strlen(line->value);
    if (length == 0)
        return ZUP_ERR_INVALIDDATA;
    std::snprintf(field, size, "%s", line->value);
    return length >= size ? ZUP_ERR_TRUNCATED : ZUP_ERR_SUCCESS;
}

} // namespace

// Needs exactly six words. Fields are written as they are checked, so a line that fails midway can
// leave some of them changed; the flag is set last and tells whether the whole line was accepted.
zup_error_t sdp_type_origin_session_parser(sdp_descriptor* descriptor, const sdp_line* line)
{
    sdp_tokens tokens;
    const zup_error_t split = tokenise_line(&tokens, line, "o=", 6);
    if (split != ZUP_ERR_SUCCESS)
        return split;
    // user name, session id, session version, network type, address type, address
    if (std::strcmp(tokens.words[3], "IN") != 0 || std::strcmp(tokens.words[4], "IP4") != 0)
        return ZUP_ERR_NOTSUPPORTED;
    descriptor->origin_address_type = SDP_ORIGIN_ADDRESS_TYPE_IP4;
    if (zup_inet_aton(tokens.words[5], &descriptor->origin_address) != ZUP_ERR_SUCCESS)
        return ZUP_ERR_INVALIDDATA;
    if (!read_u64(tokens.words[1], &descriptor->origin_session_id) ||
        !read_u64(tokens.words[2], &descriptor->origin_session_version))
        return ZUP_ERR_INVALIDDATA;
    // A user name longer than the field is shortened without an error, unlike the session name.
    std::snprintf(descriptor->origin_user_name, sizeof descriptor->origin_user_name, "%s", tokens.words[0]);
    set_sdp_flag(descriptor, SDP_FLAG_ORIGIN);
    return ZUP_ERR_SUCCESS;
}

// No flag records this line, and a second one would replace the first text.
zup_error_t sdp_type_session_name_parser(sdp_descriptor* descriptor, const sdp_line* line)
{
    return keep_text(descriptor->session_name, sizeof descriptor->session_name, line);
}

zup_error_t sdp_type_session_infor_parser(sdp_descriptor* descriptor, const sdp_line* line)
{
    return keep_text(descriptor->session_information, sizeof descriptor->session_information, line);
}

#if ZUP_REFLASHER_BUILD
zup_error_t sdp_type_media_title_parser(sdp_descriptor* descriptor, const sdp_line* line)
{
    return keep_text(descriptor->media_title, sizeof descriptor->media_title, line);
}
#endif

// Words are checked from left to right and the flag is set at the end, so a line refused halfway
// does not count as the connection.
zup_error_t sdp_type_connection_info_parser(sdp_descriptor* descriptor, const sdp_line* line)
{
    if (has_sdp_flag(descriptor, SDP_FLAG_CONNECTION))
        return ZUP_ERR_ALREADY; // only the first connection line counts
    sdp_tokens tokens;
    const zup_error_t split = tokenise_line(&tokens, line, "c=", 0);
    if (split != ZUP_ERR_SUCCESS)
        return split;
    if (tokens.count == 0)
        return ZUP_ERR_INVALIDDATA;
    // Tested before the word count, so another network type is passed over as NOTSUPPORTED
    // whatever its number of words, and only an "IN" line is held to three.
    if (std::strcmp(tokens.words[0], "IN") != 0)
        return ZUP_ERR_NOTSUPPORTED;
    if (tokens.count != 3)
        return ZUP_ERR_INVALIDDATA;
    if (std::strcmp(tokens.words[1], "IP4") != 0)
        return ZUP_ERR_NOTSUPPORTED;
    sdp_tokens parts; // address[/ttl[/count]]
    const zup_error_t cut = tokenise_term(&parts, tokens.words[2], '/');
    if (cut != ZUP_ERR_SUCCESS)
        return cut;
    if (parts.count < 1 || parts.count > 3)
        return ZUP_ERR_INVALIDDATA;
    if (zup_inet_aton(parts.words[0], &descriptor->connection_address) != ZUP_ERR_SUCCESS)
        return ZUP_ERR_INVALIDDATA;
    // Defaults for the optional parts, set before these are read. An address alone gives TTL 0 and
    // count 1; an address followed by "/32/4" gives TTL 32 and count 4.
    descriptor->connection_ttl = 0;
    descriptor->connection_address_count = 1;
    // A part that is present must be a whole number that fits in eight bits, so "256" fails the
    // line.
    if (parts.count > 1 && !read_u8(parts.words[1], &descriptor->connection_ttl))
        return ZUP_ERR_INVALIDDATA;
    if (parts.count > 2 && !read_u8(parts.words[2], &descriptor->connection_address_count))
        return ZUP_ERR_INVALIDDATA;
    set_sdp_flag(descriptor, SDP_FLAG_CONNECTION);
    return ZUP_ERR_SUCCESS;
}

zup_error_t sdp_type_session_timing_parser(sdp_descriptor* descriptor, const sdp_line* line)
{
    if (has_sdp_flag(descriptor, SDP_FLAG_TIME))
        return ZUP_ERR_ALREADY;
    uint32_t start = 0;
    const char* rest = nullptr;
    // Only the leading start time has to be a number; what follows it is not examined.
    if (!sdp_scan_u32(line->value, &start, &rest))
        return ZUP_ERR_INVALIDDATA; // the times themselves are not kept
    set_sdp_flag(descriptor, SDP_FLAG_TIME);
    return ZUP_ERR_SUCCESS;
}

// Takes the port, the port count and the payload type that parse_rtpmap later compares with.
// "m=audio 5004/2 RTP/AVP 96 97" gives port 5004, count 2 and payload type 96; the second format
// is not kept.
zup_error_t sdp_type_media_infor_parser(sdp_descriptor* descriptor, const sdp_line* line)
{
    sdp_tokens tokens;
    const zup_error_t split = tokenise_line(&tokens, line, "m=", 0);
    if (split != ZUP_ERR_SUCCESS)
        return split;
    // media, port[/count], protocol, formats...
    if (tokens.count < 4)
        return ZUP_ERR_INVALIDDATA;
    // Comes before the repeat check, so a video section is NOTSUPPORTED whether or not an audio
    // section has been read.
    if (std::strcmp(tokens.words[0], "audio") != 0 || std::strcmp(tokens.words[2], "RTP/AVP") != 0)
        return ZUP_ERR_NOTSUPPORTED;
    // Leaves before anything is written, so a second audio section cannot replace the port or
    // payload type of the first.
    if (has_sdp_flag(descriptor, SDP_FLAG_MEDIA))
        return ZUP_ERR_ALREADY; // only the first audio section is read
    sdp_tokens parts;
    const zup_error_t cut = tokenise_term(&parts, tokens.words[1], '/');
    if (cut != ZUP_ERR_SUCCESS)
        return cut;
    if (parts.count < 1 || parts.count > 2)
        return ZUP_ERR_INVALIDDATA;
    // The count after '/' is optional, and a plain port means one.
    descriptor->media_port_count = 1;
    if (!read_u16(parts.words[0], &descriptor->media_port) ||
        (parts.count > 1 && !read_u16(parts.words[1], &descriptor->media_port_count)) ||
        !read_u8(tokens.words[3], &descriptor->stream_payload_type))
        return ZUP_ERR_INVALIDDATA;
    set_sdp_flag(descriptor, SDP_FLAG_MEDIA);
    return ZUP_ERR_SUCCESS;
}
