#pragma once
// SAP datagrams and SDP texts for the SAP/SDP tests, written from RFC 2974 and RFC 4566.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace saptest {

// Lines joined and ended by CR LF.
inline std::string sdp(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

struct SapHeader {
    uint8_t flags = 0x20; // version 1, announcement
    uint8_t auth_words = 0;
    uint16_t hash = 0x1234;
    uint32_t source = 0x7f000001; // 127.0.0.1, host order here
    std::string payload_type = std::string("application/sdp") + '\0';
};

inline std::vector<uint8_t> datagram(const std::string& text, const SapHeader& header = SapHeader())
{
    std::vector<uint8_t> bytes{header.flags,
                               header.auth_words,
                               static_cast<uint8_t>(header.hash >> 8),
                               static_cast<uint8_t>(header.hash),
                               static_cast<uint8_t>(header.source >> 24),
                               static_cast<uint8_t>(header.source >> 16),
                               static_cast<uint8_t>(header.source >> 8),
                               static_cast<uint8_t>(header.source)};
    for (int i = 0; i < 4 * header.auth_words; ++i)
        bytes.push_back(static_cast<uint8_t>(0xA0 + i));
    bytes.insert(bytes.end(), header.payload_type.begin(), header.payload_type.end());
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

inline std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(SAP_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The description of the SDP rules' own example: a video section to skip, then 8 channels of L24.
inline std::string eight_channel_example()
{
    return sdp({"v=0", "o=- 1311738121 1311738121 IN IP4 192.168.1.1", "s=Stage 1-8", "t=0 0",
                "m=video 5006 RTP/AVP 97", "a=rtpmap:97 H264/90000", "a=ptime:20", "m=audio 5004 RTP/AVP 96",
                "a=rtpmap:96 L24/48000/8", "a=ptime:1", "a=mediaclk:direct=0"});
}

} // namespace saptest
