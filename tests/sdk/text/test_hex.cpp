/*
 * Checks the readers and writers of hex text, then the EUI-48 and EUI-64 forms. The readers differ
 * in what they let stand between digits and in what their result counts, so each case looks at the
 * return value and mostly at the bytes too. Results are in bytes, not characters.
 */
#include "text/nt_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes ints so that the expected lists need no casts; each value keeps its low 8 bits.
std::vector<uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(NtHex, ShortTextIsZeroFilled)
{
    // The filler differs from the expected bytes, so a byte the call fails to write would show.
    std::vector<uint8_t> out(4, 0xEE);
    // The lone last digit becomes the high half of its byte, 0x10, and the rest is zeroed. The
    // result 4 counts the filled bytes as well.
    EXPECT_EQ(nt_hex_to_bytes("0a1", out.data(), out.size()), 4u);
    EXPECT_EQ(out, bytes({0x0A, 0x10, 0, 0}));
    // A bad digit ends the reading, and only whole bytes before it count: none here, one in the
    // next call.
    EXPECT_EQ(nt_hex_to_bytes("0g", out.data(), out.size()), 0u);
    EXPECT_EQ(nt_hex_to_bytes("00zz", out.data(), out.size()), 1u);
    EXPECT_EQ(nt_hex_to_bytes("A0b1C2d3", out.data(), out.size()), 4u);
    EXPECT_EQ(out, bytes({0xA0, 0xB1, 0xC2, 0xD3}));
}

TEST(NtHex, WhiteSpaceAndPaddedReaders)
{
    std::vector<uint8_t> out(2, 0xEE);
    // Unlike the plain reader, this one counts only bytes with both digits, although the half byte
    // is stored as 0x10.
    EXPECT_EQ(nt_hex_to_bytes_ws("0a 1", out.data(), out.size()), 1u);
    EXPECT_EQ(out, bytes({0x0A, 0x10}));
    // White space may even split a pair: 0 and a still make 0x0A.
    EXPECT_EQ(nt_hex_to_bytes_ws(" 0 a\t1\nb ", out.data(), out.size()), 2u);
    EXPECT_EQ(out, bytes({0x0A, 0x1B}));
    // The dash stops this reader after one byte, while the padded reader below passes over it.
    EXPECT_EQ(nt_hex_to_bytes_ws("0a-1b", out.data(), out.size()), 1u);
    EXPECT_EQ(nt_hex_to_bytes_padded("0a-1b", out.data(), out.size()), 2u);
    EXPECT_EQ(out, bytes({0x0A, 0x1B}));
}

TEST(NtHex, PeriodicSeparators)
{
    std::vector<uint8_t> out(4);
    // The period counts bytes, so the dash is due after every two bytes, or four digits.
    EXPECT_EQ(nt_hex_to_bytes_with_periodic_separator("0011-2233", out.data(), 4, '-', 2), 4u);
    EXPECT_EQ(out, bytes({0x00, 0x11, 0x22, 0x33}));
    // A separator other than the given one ends the reading after the two bytes before it.
    EXPECT_EQ(nt_hex_to_bytes_with_periodic_separator("0011:2233", out.data(), 4, '-', 2), 2u);
    // The single digit c is not counted.
    EXPECT_EQ(nt_hex_to_bytes_with_separator("aa:bb:c", out.data(), 4, ':'), 2u);
    // Stops at the capacity of 4; the fifth group is not stored.
    EXPECT_EQ(nt_hex_to_bytes_with_separator("aa:bb:cc:dd:ee", out.data(), 4, ':'), 4u);
}

TEST(NtHex, Writers)
{
    const uint8_t data[] = {0x00, 0x1D, 0xC1, 0xFF};
    char text[32];
    EXPECT_EQ(nt_bytes_to_hex(data, 4, text), 4u);
    EXPECT_STREQ(text, "001dc1ff");
    EXPECT_EQ(nt_bytes_to_hex_padded(data, 4, text, ", ", 1), 4u);
    EXPECT_STREQ(text, "00, 1d, c1, ff");
    // With a period of 3 the separator comes after c1, and none follows the last byte.
    EXPECT_EQ(nt_bytes_to_hex_padded_char(data, 4, text, '.', 3), 4u);
    EXPECT_STREQ(text, "001dc1.ff");
    EXPECT_EQ(nt_hexchar_to_value('F'), 15);
    EXPECT_EQ(nt_hexchar_to_value('g'), -1);
    // Only the low four bits count: 0x1A gives the digit for 0xA.
    EXPECT_EQ(nt_value_to_hexchar(0x1A), 'a');
}

TEST(NtEui, Eui48Texts)
{
    const uint8_t mac[] = {0x00, 0x1D, 0xC1, 0x0A, 0x0B, 0x0C};
    char text[NT_EUI48_FORMATTED_STR_SIZE];
    EXPECT_STREQ(nt_eui48_to_formatted_str(mac, text), "00:1d:c1:0a:0b:0c");
    EXPECT_STREQ(nt_eui48_to_str(mac, text), "001dc10a0b0c");
    uint8_t back[6];
    EXPECT_EQ(nt_eui48_from_formatted_str(back, "00:1D:c1:0a:0b:0c"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(nt_eui48_from_formatted_str(back, "00-1d-c1-0a-0b-0c"), ZUP_ERR_INVALIDDATA);
    EXPECT_EQ(nt_eui48_from_formatted_str(back, "00:1d:c1"), ZUP_ERR_INVALIDDATA);
    // The plain form accepts short text and zero-fills the rest, whereas the formatted form above
    // needs all six groups.
    EXPECT_EQ(nt_eui48_from_str(back, "001d"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), bytes({0x00, 0x1D, 0, 0, 0, 0}));
    // A character that is no hex digit reports ZUP_ERR_TRUNCATED here, not ZUP_ERR_INVALIDDATA.
    EXPECT_EQ(nt_eui48_from_str(back, "001dx"), ZUP_ERR_TRUNCATED);
}

TEST(NtEui, Eui64TextsAndConversions)
{
    const uint8_t eui[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    char text[NT_EUI64_FORMATTED_STR_SIZE];
    EXPECT_STREQ(nt_eui64_to_formatted_str(eui, text), "0011:2233:4455:6677");
    EXPECT_STREQ(nt_eui64_to_str(eui, text), "0011223344556677");
    uint8_t back[8];
    EXPECT_EQ(nt_eui64_from_formatted_str(back, "0011:2233:4455:6677"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(eui, eui + 8));
    // The formatted EUI-64 has groups of two bytes, so colons after single bytes are refused.
    EXPECT_EQ(nt_eui64_from_formatted_str(back, "00:11:22:33:44:55:66:77"), ZUP_ERR_INVALIDDATA);
    EXPECT_EQ(nt_eui64_from_str(back, "0011223344556677"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(nt_eui64_from_str(back, "00112233q"), ZUP_ERR_TRUNCATED);

    const uint8_t mac[] = {0x02, 0xA0, 0xDE, 0x01, 0x02, 0x03};
    uint8_t made[8];
    nt_eui64_from_eui48(made, mac);
    // FF FE goes between the third and fourth byte. The first byte stays 0x02: its universal/local
    // bit is not flipped as it is for IPv6 interface identifiers.
    EXPECT_EQ(std::vector<uint8_t>(made, made + 8), bytes({0x02, 0xA0, 0xDE, 0xFF, 0xFE, 0x01, 0x02, 0x03}));
    uint8_t mac_back[6];
    EXPECT_EQ(nt_eui48_from_eui64(mac_back, made), 1);
    EXPECT_EQ(std::vector<uint8_t>(mac_back, mac_back + 6), std::vector<uint8_t>(mac, mac + 6));
    // The middle bytes are 33 44 and not FF FE, so there is no EUI-48 to take out.
    EXPECT_EQ(nt_eui48_from_eui64(mac_back, eui), 0);
}

} // namespace
