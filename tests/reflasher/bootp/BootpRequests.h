/*
 * Builds BOOTP requests as raw bytes and converts packet bytes to and from text. A test fills in a
 * Request, joining option fragments from messageType and requestedAddress with operator+, and
 * encode lays the result out as one datagram. The hex, unhex and dotted helpers serve to carry and
 * compare bytes.
 */
#pragma once
// Requests as a failsafe device sends them, for the BOOTP tests.
#include "Libs/bootp/bootp_packet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bootptest {

struct Request {
    uint8_t op = BOOTP_OP_REQUEST;
    uint32_t xid = 0x11223344;
    bool broadcast = true;
    std::string mac = "02:00:00:00:00:01";
    std::string sname;
    std::vector<uint8_t> options; // after the cookie; an end option is appended
    // In network byte order, as inet_addr returns it: encode copies it unchanged, while xid is in
    // host order and gets converted.
    uint32_t giaddr = 0;
};

// Takes two digits and skips one separator per step, so "02:00:00:00:00:01" gives 6 bytes.
inline std::vector<uint8_t> macBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at + 1 < text.size(); at += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
    return bytes;
}

// At least 300 bytes, like a small DHCP client's: header, cookie, options, end, zero padding.
inline std::vector<uint8_t> encode(const Request& request)
{
    // 240 is the 236-byte header plus the cookie, and the 1 is the end option: 302 option bytes
    // make a packet of 543.
    std::vector<uint8_t> packet(std::max<size_t>(300, 240 + request.options.size() + 1), 0);
    packet[0] = request.op;
    packet[1] = 1;
    packet[2] = 6;
    const uint32_t xid = htonl(request.xid);
    std::memcpy(&packet[4], &xid, 4);
    packet[10] = request.broadcast ? 0x80 : 0;
    std::memcpy(&packet[24], &request.giaddr, 4);
    const std::vector<uint8_t> mac = macBytes(request.mac);
    std::memcpy(&packet[28], mac.data(), mac.size());
    // The terminator is not copied; the zero fill provides it while the name is shorter than the
    // 64-byte field.
    std::memcpy(&packet[44], request.sname.data(), request.sname.size());
    const uint8_t cookie[] = {99, 130, 83, 99};
    std::memcpy(&packet[236], cookie, 4);
    size_t at = 240;
    for (uint8_t byte : request.options)
        packet[at++] = byte;
    packet[at] = BOOTP_OPTION_END;
    return packet;
}

inline std::vector<uint8_t> messageType(uint8_t type)
{
    return {BOOTP_OPTION_MESSAGE_TYPE, 1, type};
}

// Argument-dependent lookup does not find this for std::vector, so code outside the namespace
// needs a using directive.
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bytes past the fourth are filler: length 16 gives the address followed by 0xA4 to 0xAF.
inline std::vector<uint8_t> requestedAddress(const char* address, uint8_t length = 4)
{
    std::vector<uint8_t> option{BOOTP_OPTION_REQUESTED_ADDRESS, length};
    const uint32_t value = inet_addr(address);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    for (uint8_t i = 0; i < length; ++i)
        option.push_back(i < 4 ? bytes[i] : static_cast<uint8_t>(0xA0 + i));
    return option;
}

inline std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

inline std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at + 1 < text.size(); at += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
    return bytes;
}

inline std::string dotted(const std::vector<uint8_t>& packet, size_t offset)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &packet[offset], text, sizeof text);
    return text;
}

} // namespace bootptest
