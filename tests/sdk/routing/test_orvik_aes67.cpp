// AES67 stream accessors over descriptions read by the SDK's own SDP reader.
#include "routing/src/orvik_aes67.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

namespace {

// The text is a parameter and is gone once this returns, so the tests rely on the descriptor
// holding its own copies. A read failure is recorded, but the descriptor is still returned and the
// caller's checks run on.
sdp_descriptor readSdp(std::string text)
{
    sdp_descriptor descriptor{};
    EXPECT_EQ(ZUP_ERR_SUCCESS, sdp_message_read(&descriptor, text.data(), text.size()));
    return descriptor;
}

// The two i= lines tell the levels apart: the one before m= is the session information, the one
// after it the media title. The /32 after the group address is a TTL and must not end up in the
// address.
const char* const kStream = "v=0\r\n"
                            "o=stagebox 1311738121 1311738121 IN IP4 10.0.0.9\r\n"
                            "s=Stage left\r\n"
                            "i=Vocal mics\r\n"
                            "c=IN IP4 239.69.1.1/32\r\n"
                            "t=0 0\r\n"
                            "a=keywds:Orvik\r\n"
                            "m=audio 5004 RTP/AVP 97\r\n"
                            "i=Mics 1-8\r\n"
                            "a=recvonly\r\n"
                            "a=rtpmap:97 L24/48000/8\r\n"
                            "a=ts-refclk:ptp=IEEE1588-2008:00-1D-C1-FF-FE-0A-0B-0C:0\r\n"
                            "a=mediaclk:direct=1234567\r\n";

TEST(OrvikAes67, ReadsEveryFieldOfAnAnnouncedStream)
{
    const sdp_descriptor sdp = readSdp(kStream);
    EXPECT_EQ(1311738121u, orvik_sdp_get_session_id(&sdp));
    // inet_addr yields network byte order, so the address accessors have to return that order too.
    EXPECT_EQ(inet_addr("10.0.0.9"), orvik_sdp_get_origin_addr(&sdp));
    EXPECT_STREQ("stagebox", orvik_sdp_get_origin_username(&sdp));
    EXPECT_STREQ("Stage left", orvik_sdp_get_session_name(&sdp));
    EXPECT_STREQ("Vocal mics", orvik_sdp_get_session_information(&sdp));
    EXPECT_EQ(inet_addr("239.69.1.1"), orvik_sdp_get_session_conn_addr(&sdp));
    EXPECT_NE(0u, orvik_sdp_source_is_orvik(&sdp));
    EXPECT_EQ(48000u, orvik_sdp_get_stream_sample_rate(&sdp));
    EXPECT_EQ(24, orvik_sdp_get_stream_encoding(&sdp));
    EXPECT_EQ(8, orvik_sdp_get_stream_num_chans(&sdp));
    EXPECT_EQ(5004, orvik_sdp_stream_get_port(&sdp));
    EXPECT_EQ(97, orvik_sdp_get_stream_payload_type(&sdp));
    EXPECT_EQ(SDP_STREAM_DIRECTION_RECVONLY, orvik_sdp_get_stream_dir(&sdp));
    // The clock identity has eight bytes; dropping FF-FE from its middle turns
    // 00-1D-C1-FF-FE-0A-0B-0C into this six-byte address. The part after the last colon is the
    // domain, returned as text.
    const uint8_t gm[6] = {0x00, 0x1D, 0xC1, 0x0A, 0x0B, 0x0C};
    EXPECT_EQ(0, memcmp(gm, orvik_sdp_get_network_clock_ref(&sdp), sizeof gm));
    EXPECT_STREQ("0", orvik_sdp_get_network_clock_ref_domain(&sdp));
    EXPECT_EQ(1234567u, orvik_sdp_get_media_clock_offset(&sdp));
    EXPECT_STREQ("Mics 1-8", orvik_sdp_get_media_title(&sdp));
}

TEST(OrvikAes67, WithoutClockReferenceOrKeywords)
{
    // Leaves out the ts-refclk, keywds and direction lines: the domain is then a null pointer, the
    // source check gives 0, and the direction is reported as NONE instead of an assumed default.
    const sdp_descriptor sdp = readSdp("v=0\r\no=- 7 3 IN IP4 10.0.0.9\r\ns=Desk\r\nt=0 0\r\n"
                                       "m=audio 5004 RTP/AVP 96\r\na=rtpmap:96 L16/44100/2\r\n");
    EXPECT_EQ(nullptr, orvik_sdp_get_network_clock_ref_domain(&sdp));
    EXPECT_EQ(0u, orvik_sdp_source_is_orvik(&sdp));
    EXPECT_EQ(16, orvik_sdp_get_stream_encoding(&sdp));
    EXPECT_EQ(SDP_STREAM_DIRECTION_NONE, orvik_sdp_get_stream_dir(&sdp));
}

} // namespace
