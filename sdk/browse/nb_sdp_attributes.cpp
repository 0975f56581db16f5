// SDP attributes ("a=", at session level and in the media section alike, into the same fields):
// rtpmap, direction, ptime, the PTP clock reference, the direct media clock and, in the
// Reflasher build, the keywords that name an Orvik source. Any other attribute is NOTSUPPORTED,
// which the reading passes over.
#include "browse/nb_sdp_private.h"
#include "text/nt_hex.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// A prefix test only: "rtpmapx" also starts with "rtpmap", so the parsers check their full prefix,
// colon included, again.
bool starts_with(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool is_white(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// "a=rtpmap:<payload type> L<bits>/<rate>/<channels>"
zup_error_t parse_rtpmap(sdp_descriptor* descriptor, const char* line)
{
    // The first accepted rtpmap wins. One that was ignored or refused leaves the flag clear, so a
    // later line can still be taken.
    if (has_audio_flag(descriptor, SDP_AUDIO_FLAG_RTPMAP))
        return ZUP_ERR_ALREADY;
    if (!starts_with(line, "a=rtpmap:"))
        return ZUP_ERR_SUCCESS; // fewer than four numbers: ignored
    const char* at = line + std::strlen("a=rtpmap:");
    uint32_t numbers[4] = {};
    // Each number has its own lead-in: none for the first, white space and 'L' for the second, '/'
    // for the last two. "a=rtpmap:96 L24/48000/2" gives 96, 24, 48000 and 2. Nothing is stored in
    // the descriptor until all four have been read.
    for (int i = 0; i < 4; ++i) {
        if (i == 1) {
            while (is_white(*at))
                ++at;
            if (*at++ != 'L')
                return ZUP_ERR_SUCCESS; // not the linear form: ignored
        } else if (i > 1 && *at++ != '/') {
            return ZUP_ERR_SUCCESS;
        }
        if (!sdp_scan_u32(at, &numbers[i], &at))
            return ZUP_ERR_SUCCESS;
    }
    const uint32_t payload_type = numbers[0];
    const uint32_t bits = numbers[1];
    // stream_payload_type is filled by the media line's handler, so the comparison means something
    // only after that line has been read. A mapping for another of the stream's formats is turned
    // away here.
    if (payload_type != descriptor->stream_payload_type || (bits != 16 && bits != 24 && bits != 32))
        return ZUP_ERR_NOTSUPPORTED;
    descriptor->stream_encoding = static_cast<uint16_t>(bits);
    descriptor->stream_sample_rate = numbers[2];
    descriptor->stream_channel_count = static_cast<uint16_t>(numbers[3]);
    set_audio_flag(descriptor, SDP_AUDIO_FLAG_RTPMAP);
    return ZUP_ERR_SUCCESS;
}

// Milliseconds with an optional fraction, kept in microseconds: the first three digits of the
// fraction are thousandths.
zup_error_t parse_ptime(sdp_descriptor* descriptor, const char* line)
{
    if (has_audio_flag(descriptor, SDP_AUDIO_FLAG_PTIME))
        return ZUP_ERR_ALREADY;
    if (!starts_with(line, "a=ptime:"))
        return ZUP_ERR_INVALIDDATA;
    uint32_t milliseconds = 0;
    const char* at = nullptr;
    if (!sdp_scan_u32(line + std::strlen("a=ptime:"), &milliseconds, &at))
        return ZUP_ERR_INVALIDDATA;
    uint32_t thousandths = 0;
    if (*at == '.') {
        ++at;
        // Always three rounds, so a short fraction is scaled up: "1.5" goes 5, 50, 500 and gives
        // 1500 microseconds, and "0.125" gives 125. Digits after the third are not read.
        for (int digit = 0; digit < 3; ++digit) {
            thousandths *= 10;
            if (std::isdigit(static_cast<unsigned char>(*at)))
                thousandths += static_cast<uint32_t>(*at++ - '0');
        }
    }
    descriptor->packet_time = milliseconds * 1000u + thousandths;
    set_audio_flag(descriptor, SDP_AUDIO_FLAG_PTIME);
    return ZUP_ERR_SUCCESS;
}

// "IEEE1588-2008:<EUI-64 made from the grandmaster's EUI-48>[:<domain>]"
zup_error_t parse_ts_refclk(sdp_descriptor* descriptor, const char* text)
{
    if (has_audio_flag(descriptor, SDP_AUDIO_FLAG_TS_REFCLK))
        return ZUP_ERR_ALREADY;
    sdp_tokens parts;
    // Splitting at ':' leaves the identity whole because its bytes are joined by '-'.
    const zup_error_t cut = tokenise_term(&parts, text, ':');
    if (cut != ZUP_ERR_SUCCESS)
        return cut;
    if (parts.count == 0)
        return ZUP_ERR_INVALIDDATA;
    // Another clock standard is well formed but not handled, hence NOTSUPPORTED, where a missing
    // or malformed identity is INVALIDDATA.
    if (std::strcmp(parts.words[0], "IEEE1588-2008") != 0)
        return ZUP_ERR_NOTSUPPORTED;
    if (parts.count < 2)
        return ZUP_ERR_INVALIDDATA;
    uint8_t identity[8];
    // Exactly eight bytes must come out; a shorter identity is refused.
    if (nt_hex_to_bytes_with_separator(parts.words[1], identity, sizeof identity, '-') != sizeof identity)
        return ZUP_ERR_INVALIDDATA;
    if (!nt_eui48_from_eui64(descriptor->network_clock_reference, identity))
        return ZUP_ERR_NOTSUPPORTED; // not made from an EUI-48
    // The domain is optional, and an empty string stands for its absence. A longer one is cut to
    // fit the field.
    descriptor->network_clock_reference_domain[0] = '\0';
    if (parts.count > 2)
        std::snprintf(descriptor->network_clock_reference_domain, sizeof descriptor->network_clock_reference_domain,
                      "%s", parts.words[2]);
    set_audio_flag(descriptor, SDP_AUDIO_FLAG_TS_REFCLK);
    return ZUP_ERR_SUCCESS;
}

// Only the "direct=" form is read. The offset goes straight into the descriptor, and the flag is
// set only once digits were found.
zup_error_t parse_mediaclk(sdp_descriptor* descriptor, const char* line)
{
    if (has_audio_flag(descriptor, SDP_AUDIO_FLAG_MEDIACLK))
        return ZUP_ERR_ALREADY;
    static const char kDirect[] = "a=mediaclk:direct=";
    const char* rest = nullptr;
    // sizeof counts the NUL of the array, so one is taken off to land on the first character after
    // '='.
    if (!starts_with(line, kDirect) || !sdp_scan_u32(line + sizeof kDirect - 1, &descriptor->media_clock_offset, &rest))
        return ZUP_ERR_INVALIDDATA;
    set_audio_flag(descriptor, SDP_AUDIO_FLAG_MEDIACLK);
    return ZUP_ERR_SUCCESS;
}

} // namespace

#if ZUP_REFLASHER_BUILD
// Splits the text at white space and tests each word. It only ever sets source_is_orvik, so one
// matching word is enough and later words cannot undo it.
zup_error_t scan_for_keywords(sdp_descriptor* descriptor, const char* text)
{
    static const char kOrvik[] = "Orvik";
    const char* at = text;
    for (;;) {
        while (is_white(*at))
            ++at;
        if (!*at)
            return ZUP_ERR_SUCCESS;
        const char* word = at;
        while (*at && !is_white(*at))
            ++at;
        // The name, or a leading piece of it.
        const size_t length = static_cast<size_t>(at - word);
        // The length limit keeps longer words out: "Orvik" and "Orv" match, while "Orviks" and
        // "orvik" do not. The word is never empty here, because the white space and the end of the
        // text were dealt with above.
        if (length <= sizeof kOrvik - 1 && std::strncmp(word, kOrvik, length) == 0)
            descriptor->source_is_orvik = 1;
    }
}
#endif

// Chooses a parser by the start of the value. Those that check the complete "a=..." prefix are
// given line->start, the others the text behind their own prefix.
zup_error_t sdp_type_attribute_parser(sdp_descriptor* descriptor, const sdp_line* line)
{
    const char* value = line->value;
#if ZUP_REFLASHER_BUILD
    if (starts_with(value, "keywds")) {
        const char* colon = std::strchr(value, ':');
        if (!colon)
            return ZUP_ERR_INVALIDDATA;
        // The keywords begin after the first colon; an attribute without one is malformed.
        return scan_for_keywords(descriptor, colon + 1);
    }
#endif
    if (starts_with(value, "rtpmap"))
        return parse_rtpmap(descriptor, line->start);
    // The directions take no argument, so the whole value must match. No flag guards them, so the
    // last direction line read is the one that stays.
    if (std::strcmp(value, "sendonly") == 0) {
        descriptor->stream_direction = SDP_STREAM_DIRECTION_SENDONLY;
        return ZUP_ERR_SUCCESS;
    }
    if (std::strcmp(value, "recvonly") == 0) {
        descriptor->stream_direction = SDP_STREAM_DIRECTION_RECVONLY;
        return ZUP_ERR_SUCCESS;
    }
    if (std::strcmp(value, "sendrecv") == 0) {
        descriptor->stream_direction = SDP_STREAM_DIRECTION_SENDRECV;
        return ZUP_ERR_SUCCESS;
    }
    if (starts_with(value, "ptime"))
        return parse_ptime(descriptor, line->start);
    if (starts_with(value, "ts-refclk:ptp="))
        return parse_ts_refclk(descriptor, value + std::strlen("ts-refclk:ptp="));
    if (starts_with(value, "mediaclk"))
        return parse_mediaclk(descriptor, line->start);
    return ZUP_ERR_NOTSUPPORTED;
}
