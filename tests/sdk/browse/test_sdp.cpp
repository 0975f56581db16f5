// SAP checks and SDP session descriptions: every case of the reader as a row, in both builds.
#include "browse/nb_sdp.h"
#include "browse/nb_sdp_private.h"

#include "SapDatagram.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <string>
#include <vector>

namespace {

using saptest::datagram;
using saptest::SapHeader;
using saptest::sdp;

// Feeds hand-built datagrams to the SAP and SDP readers and compares the status and the fields
// they give. Small helpers build the text and header, cases() turns them into rows, and a
// parameterised test asserts each row's status before running its check on the parsed structure.
// The check also runs when the expected status is an error, so a row can look at what was filled
// in before the failure. Further tests call the SAP check, the tokenisers and the number readers
// directly.
struct SdpCase {
    const char* name;
    std::vector<uint8_t> bytes;
    zup_error_t expected;
    std::function<void(const sdp_parsed_structure&)> check;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in failure
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const SdpCase& c, std::ostream* out)
{
    *out << c.name;
}

// The time line comes last, so lines appended by with_head stand after it. Only kinds allowed
// there are read on: a connection line at that place ends the reading.
const std::vector<std::string> kHead = {"v=0", "o=- 7 3 IN IP4 10.0.0.9", "s=Desk", "t=0 0"};

// The head lines, then these.
std::string with_head(const std::vector<std::string>& more)
{
    std::vector<std::string> lines = kHead;
    lines.insert(lines.end(), more.begin(), more.end());
    return sdp(lines);
}

// The media line announces payload type 96, so an rtpmap attribute has to name 96 to take effect.
std::string audio(const std::vector<std::string>& attributes)
{
    std::vector<std::string> lines = {"m=audio 5004 RTP/AVP 96"};
    lines.insert(lines.end(), attributes.begin(), attributes.end());
    return with_head(lines);
}

// The top three bits of the flags hold the SAP version, so 0x20 is version 1 and 0x40 version 2.
// Added to 0x20, bit 0x01 means compressed, 0x02 encrypted and 0x04 deletion. The source is
// written in host order; 0x7f000001 is 127.0.0.1.
SapHeader header_with(uint8_t flags, uint16_t hash = 0x1234, uint32_t source = 0x7f000001)
{
    SapHeader header;
    header.flags = flags;
    header.hash = hash;
    header.source = source;
    return header;
}

// inet_addr gives network byte order, the form in which the parsed addresses are compared, so no
// swap is needed.
uint32_t ip(const char* text)
{
    return inet_addr(text);
}

// For rows where the status says it all. The test calls check without testing it, and an empty
// std::function would throw.
const auto kNothing = [](const sdp_parsed_structure&) {};

std::vector<SdpCase> cases()
{
    std::vector<SdpCase> rows;
    const std::string sound = audio({"a=rtpmap:96 L24/48000/2"});

    std::vector<uint8_t> eight = datagram(sound);
    // Eight bytes are the fixed header with its IPv4 source and nothing after it. The parser
    // answers INVALIDDATA here, while sanity_check_sap_packet gives NODATA for such a datagram.
    eight.resize(8);
    rows.push_back({"eight_bytes", eight, ZUP_ERR_INVALIDDATA, kNothing});
    rows.push_back({"encrypted", datagram(sound, header_with(0x22)), ZUP_ERR_INVALIDDATA, kNothing});
    rows.push_back({"compressed", datagram(sound, header_with(0x21)), ZUP_ERR_INVALIDDATA, kNothing});
    rows.push_back({"version_2", datagram(sound, header_with(0x40)), ZUP_ERR_INVALIDDATA, kNothing});
    rows.push_back({"hash_zero", datagram(sound, header_with(0x20, 0)), ZUP_ERR_INVALIDDATA, kNothing});
    // The hash is 1 here so that the zero source is the only reason for the refusal.
    rows.push_back({"source_zero", datagram(sound, header_with(0x20, 1, 0)), ZUP_ERR_INVALIDDATA, kNothing});
    {
        SapHeader no_nul;
        // Assigning a literal leaves out its terminating NUL, so the SDP text follows the payload
        // type directly.
        no_nul.payload_type = "application/sdp";
        rows.push_back({"payload_type_without_nul", datagram(sound, no_nul), ZUP_ERR_INVALIDDATA, kNothing});
    }
    // Header and payload type are complete, but no byte of description follows.
    rows.push_back({"no_sdp_byte", datagram(""), ZUP_ERR_INVALIDDATA, kNothing});
    {
        SapHeader auth;
        // Two words put 8 bytes between the source and the payload type. The channel count in the
        // check shows that the text after them was found.
        auth.auth_words = 2;
        rows.push_back(
            {"authentication_two_words", datagram(sound, auth), ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
                 EXPECT_EQ(0x1234, p.message_id_hash);
                 EXPECT_EQ(ip("127.0.0.1"), p.originating_source);
                 EXPECT_EQ(2u, p.descriptor.stream_channel_count);
             }});
    }
    {
        // 255 words of authentication in a 40-byte datagram: the payload type lies past the end.
        SapHeader auth;
        auth.auth_words = 255;
        std::vector<uint8_t> bytes = datagram(sound, auth);
        // 255 words are 1020 bytes, so behind the 8-byte header the payload type would start at
        // offset 1028. The length has to be checked before anything is read there.
        bytes.resize(40);
        rows.push_back({"authentication_past_the_end", bytes, ZUP_ERR_INVALIDDATA, kNothing});
    }
    rows.push_back({"deletion_read_like_announcement", datagram(sound, header_with(0x24)), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) {
                        EXPECT_EQ(SAP_MESSAGE_TYPE_DELETION, p.message_type);
                        EXPECT_EQ(7u, p.descriptor.origin_session_id);
                    }});
    // A deletion gets no relief from the required lines: with the origin alone it is refused like
    // an incomplete announcement.
    rows.push_back({"deletion_with_origin_only", datagram(sdp({"o=- 7 3 IN IP4 10.0.0.9"}), header_with(0x24)),
                    ZUP_ERR_NOTSUPPORTED, kNothing});
    rows.push_back({"version_line_1", datagram(sdp({"v=1", "o=- 7 3 IN IP4 10.0.0.9", "s=x", "t=0 0"})),
                    ZUP_ERR_NOTSUPPORTED, kNothing});
    // Cutting two characters takes the line end off the last line, and the whole description is
    // refused, not just that line.
    rows.push_back({"last_line_unended", datagram(sound.substr(0, sound.size() - 2)), ZUP_ERR_NOTSUPPORTED, kNothing});
    // Written out by hand to mix bare LF, a doubled CR before LF and an empty line, all of which
    // the reader has to accept.
    rows.push_back({"lf_and_blank_lines",
                    datagram("v=0\n\no=- 7 3 IN IP4 10.0.0.9\r\r\ns=Desk\nt=0 0\nm=audio 5004 RTP/AVP 96\n"
                             "a=rtpmap:96 L16/44100/1\n"),
                    ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
                        EXPECT_EQ(16u, p.descriptor.stream_encoding);
                        EXPECT_EQ(44100u, p.descriptor.stream_sample_rate);
                    }});
    rows.push_back({"eight_channel_example", datagram(saptest::eight_channel_example()), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) {
                        const sdp_descriptor& d = p.descriptor;
                        EXPECT_EQ(SAP_MESSAGE_TYPE_ANNOUNCEMENT, p.message_type);
                        EXPECT_EQ(SDP_FLAG_ORIGIN | SDP_FLAG_TIME | SDP_FLAG_MEDIA, d.sdp_flags);
                        EXPECT_EQ(1311738121u, d.origin_session_id);
                        EXPECT_EQ(ip("192.168.1.1"), d.origin_address);
                        EXPECT_EQ(uint32_t{SDP_ORIGIN_ADDRESS_TYPE_IP4}, d.origin_address_type);
                        EXPECT_STREQ("-", d.origin_user_name);
                        EXPECT_STREQ("Stage 1-8", d.session_name);
                        EXPECT_EQ(5004, d.media_port);
                        EXPECT_EQ(1, d.media_port_count);
                        EXPECT_EQ(96, d.stream_payload_type);
                        EXPECT_EQ(24, d.stream_encoding);
                        EXPECT_EQ(48000u, d.stream_sample_rate);
                        EXPECT_EQ(8, d.stream_channel_count);
                        // Packet time is kept in microseconds, so 1000 stands for 1 ms.
                        EXPECT_EQ(1000u, d.packet_time);
                        EXPECT_EQ(0u, d.media_clock_offset);
                        // The whole flag word is compared, so an unexpected flag fails too. The
                        // media clock flag is also what tells an offset of 0 from a missing
                        // attribute.
                        EXPECT_EQ(SDP_AUDIO_FLAG_RTPMAP | SDP_AUDIO_FLAG_PTIME | SDP_AUDIO_FLAG_MEDIACLK,
                                  d.audio_flags);
                    }});
    rows.push_back({"ffmpeg", datagram(saptest::fixture("ffmpeg_l24_8ch.sdp")), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) {
                        const sdp_descriptor& d = p.descriptor;
                        EXPECT_EQ(0u, d.origin_session_id);
                        EXPECT_EQ(ip("127.0.0.1"), d.origin_address);
                        EXPECT_STREQ("No Name", d.session_name);
                        EXPECT_EQ(ip("239.69.1.1"), d.connection_address);
                        EXPECT_EQ(15, d.connection_ttl);
                        EXPECT_EQ(1, d.connection_address_count);
                        EXPECT_EQ(5004, d.media_port);
                        EXPECT_EQ(96, d.stream_payload_type);
                        EXPECT_EQ(24, d.stream_encoding);
                        EXPECT_EQ(48000u, d.stream_sample_rate);
                        EXPECT_EQ(8, d.stream_channel_count);
                        // Neither packet time nor media clock is flagged, so a description lacking
                        // both is still accepted.
                        EXPECT_EQ(SDP_AUDIO_FLAG_RTPMAP, d.audio_flags);
                    }});
    // No channel count is assumed: without one the attribute is passed over and its flag stays
    // clear, while the reading succeeds.
    rows.push_back(
        {"rtpmap_without_channels", datagram(audio({"a=rtpmap:96 L24/48000"})), ZUP_ERR_SUCCESS,
         [](const sdp_parsed_structure& p) { EXPECT_FALSE(has_audio_flag(&p.descriptor, SDP_AUDIO_FLAG_RTPMAP)); }});
    // 97 is not the type on the media line, so the attribute is ignored and the channel count
    // stays 0.
    rows.push_back({"rtpmap_other_payload_type", datagram(audio({"a=rtpmap:97 L24/48000/2"})), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) {
                        EXPECT_FALSE(has_audio_flag(&p.descriptor, SDP_AUDIO_FLAG_RTPMAP));
                        EXPECT_EQ(0, p.descriptor.stream_channel_count);
                    }});
    // A refused encoding does not use up the single rtpmap that is taken: L20 is passed over and
    // the L32 line after it counts.
    rows.push_back({"rtpmap_l20_refused", datagram(audio({"a=rtpmap:96 L20/48000/2", "a=rtpmap:96 L32/96000/4"})),
                    ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
                        EXPECT_EQ(32, p.descriptor.stream_encoding);
                        EXPECT_EQ(96000u, p.descriptor.stream_sample_rate);
                    }});
    // Milliseconds become whole microseconds: 0.125 gives 125, and 1.33333 gives 1333 with the
    // rest dropped.
    for (const auto& ptime : std::vector<std::pair<const char*, uint32_t>>{
             {"a=ptime:0.125", 125}, {"a=ptime:4", 4000}, {"a=ptime:0.25", 250}, {"a=ptime:1.33333", 1333}}) {
        // Captured by value because the check runs after this loop and its list are gone. The name
        // may stay a pointer, as it points to a string literal.
        const uint32_t expected = ptime.second;
        rows.push_back({ptime.first, datagram(audio({ptime.first})), ZUP_ERR_SUCCESS,
                        [expected](const sdp_parsed_structure& p) { EXPECT_EQ(expected, p.descriptor.packet_time); }});
    }
    // A malformed packet time fails the whole description, whereas an unusable rtpmap is merely
    // skipped.
    rows.push_back({"ptime_without_number", datagram(audio({"a=ptime:x"})), ZUP_ERR_NOTSUPPORTED, kNothing});
    rows.push_back({"ts_refclk_ptp_2008", datagram(audio({"a=ts-refclk:ptp=IEEE1588-2008:00-1D-C1-FF-FE-12-34-56:0"})),
                    ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
                        const sdp_descriptor& d = p.descriptor;
                        const std::vector<uint8_t> gm(d.network_clock_reference, d.network_clock_reference + 6);
                        // The eight-byte clock identity is reduced to six by dropping the FF-FE in
                        // its middle, which leaves 00-1D-C1 and 12-34-56.
                        EXPECT_EQ((std::vector<uint8_t>{0x00, 0x1D, 0xC1, 0x12, 0x34, 0x56}), gm);
                        EXPECT_STREQ("0", d.network_clock_reference_domain);
                        EXPECT_TRUE(has_audio_flag(&d, SDP_AUDIO_FLAG_TS_REFCLK));
                    }});
    // Only the 2008 form of the PTP reference is taken. The 2019 form, like localmac in the next
    // row, is passed over without an error.
    rows.push_back({"ts_refclk_ptp_2019", datagram(audio({"a=ts-refclk:ptp=IEEE1588-2019:00-1D-C1-FF-FE-12-34-56:0"})),
                    ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
                        EXPECT_FALSE(has_audio_flag(&p.descriptor, SDP_AUDIO_FLAG_TS_REFCLK));
                    }});
    rows.push_back(
        {"ts_refclk_local_mac", datagram(audio({"a=ts-refclk:localmac=00-1D-C1-12-34-56"})), ZUP_ERR_SUCCESS,
         [](const sdp_parsed_structure& p) { EXPECT_FALSE(has_audio_flag(&p.descriptor, SDP_AUDIO_FLAG_TS_REFCLK)); }});
    // The first identity has 00-00 where FF-FE is needed, so no six-byte address can be taken from
    // it.
    rows.push_back({"ts_refclk_not_from_eui48",
                    datagram(audio({"a=ts-refclk:ptp=IEEE1588-2008:00-1D-C1-00-00-12-34-56",
                                    "a=ts-refclk:ptp=IEEE1588-2008:00-1D-C1-FF-FE-AB-CD-EF"})),
                    ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
                        // the refused identity does not block the next one
                        EXPECT_EQ(0xEF, p.descriptor.network_clock_reference[5]);
                        // The accepted line has no colon and number after the identity, so the
                        // domain stays empty.
                        EXPECT_STREQ("", p.descriptor.network_clock_reference_domain);
                    }});
    // A media clock other than a direct offset fails the reading, unlike an unsupported reference
    // clock.
    rows.push_back({"mediaclk_sender", datagram(audio({"a=mediaclk:sender"})), ZUP_ERR_NOTSUPPORTED, kNothing});
    rows.push_back({"mediaclk_offset", datagram(audio({"a=mediaclk:direct=963214424"})), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) { EXPECT_EQ(963214424u, p.descriptor.media_clock_offset); }});
    rows.push_back({"second_of_each_ignored",
                    datagram(sdp({"v=0", "o=- 7 3 IN IP4 10.0.0.9", "s=Desk", "c=IN IP4 239.1.1.1/32/2",
                                  "c=IN IP4 239.2.2.2/8", "t=0 0", "m=audio 5004 RTP/AVP 96", "a=rtpmap:96 L24/48000/2",
                                  "a=ptime:1", "a=ptime:4", "m=audio 6000 RTP/AVP 98", "a=rtpmap:98 L16/44100/6"})),
                    ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
                        const sdp_descriptor& d = p.descriptor;
                        EXPECT_EQ(ip("239.1.1.1"), d.connection_address);
                        EXPECT_EQ(32, d.connection_ttl);
                        EXPECT_EQ(2, d.connection_address_count);
                        EXPECT_EQ(1000u, d.packet_time);
                        EXPECT_EQ(5004, d.media_port);
                        EXPECT_EQ(2, d.stream_channel_count);
                    }});
    // Direction is the exception to first-wins: the later attribute replaces the earlier one.
    rows.push_back({"directions", datagram(audio({"a=recvonly", "a=sendonly"})), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) {
                        EXPECT_EQ(uint32_t{SDP_STREAM_DIRECTION_SENDONLY}, p.descriptor.stream_direction);
                    }});
    rows.push_back(
        {"keywords", datagram(audio({"a=keywds:foo Or"})), ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
#if ZUP_REFLASHER_BUILD
             EXPECT_EQ(1u, p.descriptor.source_is_orvik);
#else
                        EXPECT_EQ(0u, p.descriptor.audio_flags); // ignored like any unknown attribute
#endif
         }});
    // Here the keyword stands at session level with no media line, while the neighbouring rows
    // place it after one.
    rows.push_back(
        {"keywords_orvik", datagram(with_head({"a=keywds:Orvik"})), ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
#if ZUP_REFLASHER_BUILD
             EXPECT_EQ(1u, p.descriptor.source_is_orvik);
#else
                        EXPECT_EQ(0u, p.descriptor.audio_flags);
#endif
         }});
    // A longer word that merely begins with the keyword does not count as a match.
    rows.push_back(
        {"keywords_orviks", datagram(audio({"a=keywds:Orviks"})), ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
#if ZUP_REFLASHER_BUILD
             EXPECT_EQ(0u, p.descriptor.source_is_orvik);
#else
                        EXPECT_EQ(0u, p.descriptor.audio_flags);
#endif
         }});
    rows.push_back({"media_title", datagram(audio({"i=Main PA", "a=rtpmap:96 L24/48000/2"})), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) {
#if ZUP_REFLASHER_BUILD
                        EXPECT_STREQ("Main PA", p.descriptor.media_title);
#endif
                        // An information line after the media line belongs to the media, so the
                        // session's own field stays empty. The rtpmap behind it is still read in
                        // both builds.
                        EXPECT_STREQ("", p.descriptor.session_information);
                        EXPECT_EQ(2, p.descriptor.stream_channel_count);
                    }});
    // A second version line is out of place and stops the reading without an error, since the
    // required lines came before it. The media line that follows is never reached.
    rows.push_back({"out_of_order_ends_reading",
                    datagram(with_head({"v=0", "m=audio 5004 RTP/AVP 96", "a=rtpmap:96 L24/48000/2"})), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) {
                        EXPECT_TRUE(has_sdp_flag(&p.descriptor, SDP_FLAG_TIME));
                        EXPECT_FALSE(has_sdp_flag(&p.descriptor, SDP_FLAG_MEDIA));
                    }});
    // The session name may be missing; the next two rows show that origin and time may not.
    rows.push_back({"without_session_name",
                    datagram(sdp({"v=0", "o=- 7 3 IN IP4 10.0.0.9", "t=0 0", "m=audio 5004 RTP/AVP 96"})),
                    ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) { EXPECT_TRUE(has_sdp_flag(&p.descriptor, SDP_FLAG_MEDIA)); }});
    rows.push_back({"without_origin", datagram(sdp({"v=0", "s=x", "t=0 0"})), ZUP_ERR_NOTSUPPORTED, kNothing});
    rows.push_back({"without_time", datagram(sdp({"v=0", "o=- 7 3 IN IP4 10.0.0.9", "s=x", "m=audio 5004 RTP/AVP 96"})),
                    ZUP_ERR_NOTSUPPORTED, kNothing});
    // An IPv6 origin is tolerated but not stored as an origin, so callers have to test the flag
    // before using the address.
    rows.push_back({"origin_ip6", datagram(sdp({"v=0", "o=- 7 3 IN IP6 ::1", "s=x", "t=0 0"})), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) { EXPECT_FALSE(has_sdp_flag(&p.descriptor, SDP_FLAG_ORIGIN)); }});
    // The address type is written before the address is converted, so a failed reading leaves a
    // partly filled structure.
    rows.push_back({"origin_bad_address", datagram(sdp({"v=0", "o=- 7 3 IN IP4 ten", "s=x", "t=0 0"})),
                    ZUP_ERR_NOTSUPPORTED, [](const sdp_parsed_structure& p) {
                        EXPECT_EQ(uint32_t{SDP_ORIGIN_ADDRESS_TYPE_IP4}, p.descriptor.origin_address_type);
                    }});
    // An overlong name is cut to 63 characters instead of refused: 70 go in and the last 7 are
    // lost.
    rows.push_back({"session_name_cut",
                    datagram(sdp({"v=0", "o=- 7 3 IN IP4 10.0.0.9", "s=" + std::string(70, 'n'), "t=0 0"})),
                    ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) { EXPECT_EQ(std::string(63, 'n'), p.descriptor.session_name); }});
    // A connection takes an address, a TTL and a count; a fourth part is an error and not ignored.
    rows.push_back({"connection_four_parts",
                    datagram(sdp({"v=0", "o=- 7 3 IN IP4 10.0.0.9", "s=x", "c=IN IP4 239.1.1.1/1/2/3", "t=0 0"})),
                    ZUP_ERR_NOTSUPPORTED, kNothing});
    rows.push_back({"connection_after_time_ends_reading",
                    datagram(with_head({"c=IN IP4 239.1.1.1", "m=audio 5004 RTP/AVP 96"})), ZUP_ERR_SUCCESS,
                    [](const sdp_parsed_structure& p) {
                        EXPECT_EQ(0u, p.descriptor.connection_address);
                        EXPECT_FALSE(has_sdp_flag(&p.descriptor, SDP_FLAG_MEDIA));
                    }});
    // The rtpmap matches the video line's own type 97, yet it is not taken, because only audio
    // media is described.
    rows.push_back({"video_only", datagram(with_head({"m=video 5006 RTP/AVP 97", "a=rtpmap:97 L24/48000/2"})),
                    ZUP_ERR_SUCCESS, [](const sdp_parsed_structure& p) {
                        EXPECT_FALSE(has_sdp_flag(&p.descriptor, SDP_FLAG_MEDIA));
                        EXPECT_FALSE(has_audio_flag(&p.descriptor, SDP_AUDIO_FLAG_RTPMAP));
                    }});
    return rows;
}

class SdpRead : public testing::TestWithParam<SdpCase> {};

TEST_P(SdpRead, GivesTheStatusAndFields)
{
    // The reader gets a copy, so whatever it may do to the buffer leaves the row as it was.
    std::vector<uint8_t> bytes = GetParam().bytes;
    // Starts zeroed, so a field the reader does not reach compares as 0 or as an empty string.
    sdp_parsed_structure parsed{};
    // Asserted, because the row's check is only meaningful for the status it was written for.
    ASSERT_EQ(GetParam().expected, get_sdp_parsed_structure(bytes.data(), bytes.size(), &parsed));
    GetParam().check(parsed);
}

// GoogleTest takes only letters, digits and underscores in these names, so a=ptime:0.125 becomes
// a_ptime_0_125. Names must stay unique after this replacement, as duplicates are rejected when
// the tests are registered.
INSTANTIATE_TEST_SUITE_P(Cases, SdpRead, testing::ValuesIn(cases()), [](const testing::TestParamInfo<SdpCase>& row) {
    std::string name;
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold.
    for (const char* c = row.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// Rows for the SAP check alone. Nothing is parsed, so a row needs only bytes and a status.
struct SapCheck {
    const char* name;
    std::vector<uint8_t> bytes;
    zup_error_t expected;
};

void PrintTo(const SapCheck& row, std::ostream* out)
{
    *out << row.name;
}

class SapCheckOrder : public testing::TestWithParam<SapCheck> {};

// The statuses are finer than those of the parser: encrypted and compressed datagrams give
// NOTSUPPORTED here and INVALIDDATA there.
TEST_P(SapCheckOrder, GivesEachStepsStatus)
{
    EXPECT_EQ(GetParam().expected, sanity_check_sap_packet(GetParam().bytes.data(), GetParam().bytes.size()));
}

std::vector<SapCheck> sap_checks()
{
    const std::string text = audio({});
    SapHeader no_nul;
    // One letter off the real type. In spite of the variable's name the NUL is appended on the
    // next line, so the spelling is the only thing wrong.
    no_nul.payload_type = "application/sdq";
    no_nul.payload_type += '\0';
    std::vector<uint8_t> eight = datagram(text);
    eight.resize(8);
    SapHeader ipv6 = header_with(0x30, 0x1234, 0xfe800000); // 16 source bytes: 12 more than read
    // The check reads four source bytes whatever the address bit says. The twelve left over then
    // stand where the payload type should begin, and the comparison fails. With the bit set but
    // only four bytes present, the datagram passes.
    ipv6.payload_type = std::string(12, '\x01') + ipv6.payload_type;
    return {
        {"eight_bytes", eight, ZUP_ERR_NODATA},
        {"encrypted", datagram(text, header_with(0x22)), ZUP_ERR_NOTSUPPORTED},
        {"compressed", datagram(text, header_with(0x21)), ZUP_ERR_NOTSUPPORTED},
        {"hash_zero", datagram(text, header_with(0x20, 0)), ZUP_ERR_INVALIDDATA},
        {"other_payload_type", datagram(text, no_nul), ZUP_ERR_INVALIDDATA},
        {"ipv6_bit_read_as_ipv4", datagram(text, header_with(0x30)), ZUP_ERR_SUCCESS},
        {"ipv6_source_fails_payload_type", datagram(text, ipv6), ZUP_ERR_INVALIDDATA},
        {"sound", datagram(text), ZUP_ERR_SUCCESS},
    };
}

// These names already consist of letters, digits and underscores, so they are used unchanged.
INSTANTIATE_TEST_SUITE_P(Steps, SapCheckOrder, testing::ValuesIn(sap_checks()),
                         [](const testing::TestParamInfo<SapCheck>& row) { return std::string(row.param.name); });

TEST(SdpTokens, RefuseMoreThanTenWordsAndOverlongValues)
{
    char text[] = "m=a b c d e f g h i j k";
    // The length leaves out the two prefix characters and the terminating NUL: 24 - 3 = 21, which
    // is eleven letters and ten spaces.
    const sdp_line line{text, text + 2, 'm', sizeof text - 3};
    sdp_tokens tokens;
    // Eleven as the last argument exceeds the ten words a token set holds and is refused as a
    // parameter. With 0 the same line is read, and its eleventh word is what fails.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, tokenise_line(&tokens, &line, "m=", 11));
    EXPECT_EQ(ZUP_ERR_TRUNCATED, tokenise_line(&tokens, &line, "m=", 0));
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, tokenise_line(&tokens, &line, "c=", 0));
    std::string long_value = "m=" + std::string(128, 'x');
    // A single word, so the word limit is not in play: 128 characters alone are too many. The line
    // points into long_value, which has to stay unchanged while it is used.
    const sdp_line long_line{&long_value[0], &long_value[2], 'm', 128};
    EXPECT_EQ(ZUP_ERR_TRUNCATED, tokenise_line(&tokens, &long_line, "m=", 0));
    // The slash at the end does not open an empty eleventh term, so this still fits.
    EXPECT_EQ(ZUP_ERR_SUCCESS, tokenise_term(&tokens, "1/2/3/4/5/6/7/8/9/10/", '/'));
    EXPECT_EQ(10u, tokens.count);
    EXPECT_EQ(ZUP_ERR_TRUNCATED, tokenise_term(&tokens, "1/2/3/4/5/6/7/8/9/10/11", '/'));
}

TEST(SdpNumbers, ReadWholeWordsWithinTheirWidth)
{
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint64_t u64 = 0;
    EXPECT_TRUE(read_u8("255", &u8));
    EXPECT_FALSE(read_u8("256", &u8));
    // Digits followed by anything else are refused as a whole, so 12 is not taken from 12x.
    EXPECT_FALSE(read_u8("12x", &u8));
    EXPECT_FALSE(read_u8("", &u8));
    // Leading space is accepted, while the empty text above is not a number.
    EXPECT_TRUE(read_u16(" 65535", &u16));
    EXPECT_EQ(65535, u16);
    EXPECT_TRUE(read_u64("18446744073709551615", &u64));
    // One above the largest 64-bit value. It must be reported as an overflow and not confused with
    // the valid maximum on the line before.
    EXPECT_FALSE(read_u64("18446744073709551616", &u64));
}

} // namespace
