// TXT records as name-value pairs: packing, unpacking and the length checks at each edge.
#include "dnssd/nt_dnssd_txt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Gives the packed form without a length byte. The 300-byte buffer is larger than the 255 bytes a
// pair can take, and a failure becomes a text that no expected value matches.
std::string packed(const nt_dnssd_txt_nvpair& pair)
{
    char buffer[300];
    const int n = nt_dnssd_txt_nvpair_pack_one(&pair, buffer, sizeof buffer);
    return n < 0 ? std::string("<error>") : std::string(buffer, static_cast<size_t>(n));
}

// Tells a missing value from an empty one: a null pointer gives the marker, while a non-null
// pointer with length 0 gives an empty string.
std::string value_of(const nt_dnssd_txt_nvpair& pair)
{
    uint32_t n = 0;
    const char* value = nt_dnssd_txt_nvpair_value(&pair, &n);
    return value ? std::string(value, n) : std::string("<none>");
}

// A null value packs as the bare key and an empty value as the key with a trailing equals sign.
// The length of 7 counts "model", the sign and "X".
TEST(DnssdTxtPair, KeyIsLowerCasedAndPackedWithItsValueForm)
{
    nt_dnssd_txt_nvpair pair;
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init(&pair, "Model", "X", 1));
    EXPECT_EQ("model=X", packed(pair));
    EXPECT_EQ(7u, nt_dnssd_txt_nvpair_len(&pair));
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init(&pair, "Model", nullptr, 0));
    EXPECT_EQ("model", packed(pair));
    EXPECT_EQ("<none>", value_of(pair));
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init(&pair, "Model", "", 0));
    EXPECT_EQ("model=", packed(pair));
    EXPECT_EQ("", value_of(pair));
}

// A key that is too long gives -1, while a forbidden character or a null pair gives -2.
TEST(DnssdTxtPair, KeyLengthAndCharactersAreChecked)
{
    nt_dnssd_txt_nvpair pair;
    EXPECT_EQ(-1, nt_dnssd_txt_nvpair_init(&pair, std::string(256, 'k').c_str(), nullptr, 0));
    EXPECT_EQ(0, nt_dnssd_txt_nvpair_init(&pair, std::string(255, 'k').c_str(), nullptr, 0));
    EXPECT_EQ(255u, nt_dnssd_txt_nvpair_len(&pair));
    // A key of 255 leaves no room for a value.
    EXPECT_EQ(-1, nt_dnssd_txt_nvpair_set_value(&pair, "", 0));
    EXPECT_EQ(-2, nt_dnssd_txt_nvpair_init(&pair, "a=b", nullptr, 0));
    EXPECT_EQ(-2, nt_dnssd_txt_nvpair_init(&pair, "a\nb", nullptr, 0));
    EXPECT_EQ(-2, nt_dnssd_txt_nvpair_init(nullptr, "a", nullptr, 0));
    // A null key makes an empty pair and the value passed with it is dropped; setting a value on
    // such a pair then fails with -4.
    EXPECT_EQ(0, nt_dnssd_txt_nvpair_init(&pair, nullptr, "v", 1));
    EXPECT_EQ(0u, nt_dnssd_txt_nvpair_len(&pair));
    EXPECT_EQ(-4, nt_dnssd_txt_nvpair_set_value(&pair, "v", 1));
    // Key, NUL and value fill at most 255 bytes.
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init(&pair, "k", nullptr, 0));
    // One byte of key, the NUL and 253 bytes of value make exactly 255; with 254 the sum is 256
    // and the value is refused.
    EXPECT_EQ(0, nt_dnssd_txt_nvpair_set_value(&pair, std::string(253, 'v').c_str(), 253));
    EXPECT_EQ(-1, nt_dnssd_txt_nvpair_set_value(&pair, std::string(254, 'v').c_str(), 254));
}

TEST(DnssdTxtPair, NumbersAsValues)
{
    nt_dnssd_txt_nvpair pair;
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init_str_num(&pair, "n", 255, 16));
    EXPECT_EQ("0xff", value_of(pair));
    EXPECT_EQ(255, nt_dnssd_txt_nvpair_value_int(&pair));
    // Base 8 is refused for writing, although reading a value back does understand octal, as "010"
    // giving 8 shows below.
    EXPECT_EQ(-2, nt_dnssd_txt_nvpair_init_str_num(&pair, "n", 255, 8));
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init_str_num(&pair, "n", -12, 10));
    EXPECT_EQ("-12", value_of(pair));
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init_str(&pair, "n", "010"));
    EXPECT_EQ(8, nt_dnssd_txt_nvpair_value_int(&pair));
    // The check reserves room for a long number whatever the digits. A key of 234 leaves 255 - 234
    // - 1 = 20 bytes, which is refused even for the single digit 1; a key of 233 leaves 21, which
    // is enough.
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init(&pair, std::string(234, 'k').c_str(), nullptr, 0));
    EXPECT_EQ(-1, nt_dnssd_txt_nvpair_set_value_str_num(&pair, 1, 10));
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init(&pair, std::string(233, 'k').c_str(), nullptr, 0));
    EXPECT_EQ(0, nt_dnssd_txt_nvpair_set_value_str_num(&pair, -1, 16));
}

TEST(DnssdTxtPair, ToStrNeedsRoomForTheTerminator)
{
    nt_dnssd_txt_nvpair pair;
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init_str(&pair, "ab", "cd"));
    char buffer[6];
    // The text "ab=cd" has 5 characters and needs a sixth byte for its NUL, which the returned
    // length does not count.
    EXPECT_EQ(-1, nt_dnssd_txt_nvpair_to_str(&pair, buffer, 5));
    EXPECT_EQ(5, nt_dnssd_txt_nvpair_to_str(&pair, buffer, 6));
    EXPECT_STREQ("ab=cd", buffer);
}

TEST(DnssdTxtRecord, UnpackSkipsEmptyStringsAndSplitsAtTheFirstEquals)
{
    // Four strings: "a=12", an empty one, "b" and "K==x". The empty one yields no pair, so the
    // counts below are 3.
    const uint8_t data[] = {4, 'a', '=', '1', '2', 0, 1, 'b', 4, 'K', '=', '=', 'x'};
    nt_dnssd_txt_nvpair pairs[4];
    ASSERT_EQ(3, nt_dnssd_txt_unpack(pairs, 4, data, sizeof data));
    EXPECT_STREQ("a", nt_dnssd_txt_nvpair_name(&pairs[0]));
    EXPECT_EQ("12", value_of(pairs[0]));
    EXPECT_STREQ("b", nt_dnssd_txt_nvpair_name(&pairs[1]));
    EXPECT_EQ("<none>", value_of(pairs[1]));
    EXPECT_STREQ("K", nt_dnssd_txt_nvpair_name(&pairs[2])); // as received
    EXPECT_EQ("=x", value_of(pairs[2]));
    EXPECT_EQ(3, nt_dnssd_txt_count_pairs(data, sizeof data));
    // Three pairs do not fit into two slots, and the call reports this instead of returning the
    // first two.
    EXPECT_EQ(-1, nt_dnssd_txt_unpack(pairs, 2, data, sizeof data));
}

TEST(DnssdTxtRecord, StringPastTheEndIsRefused)
{
    // The length byte promises 5 bytes but only 2 follow.
    const uint8_t data[] = {5, 'a', 'b'};
    nt_dnssd_txt_nvpair pairs[2];
    EXPECT_EQ(-3, nt_dnssd_txt_unpack(pairs, 2, data, sizeof data));
    EXPECT_EQ(-3, nt_dnssd_txt_count_pairs(data, sizeof data));
    // The cursor type serves packing as well, so its pointer is not const and the cast is needed
    // to read constant data.
    nt_dnssd_txt_iter cursor{const_cast<uint8_t*>(data), sizeof data};
    EXPECT_EQ(-3, nt_dnssd_txt_nvpair_unpack_next(&cursor, &pairs[0]));
}

TEST(DnssdTxtRecord, PackTextsLeavesOneByteUnused)
{
    const char* texts[] = {"ab", nullptr, "c"};
    uint8_t buffer[8];
    // The null text is skipped. The result counts 3 bytes for "ab", 2 for "c" and the closing
    // zero, 6 in all, yet a buffer of exactly 6 is refused below.
    ASSERT_EQ(6, nt_dnssd_txt_pack(texts, 3, buffer, 8));
    EXPECT_EQ((std::vector<uint8_t>{2, 'a', 'b', 1, 'c', 0}), std::vector<uint8_t>(buffer, buffer + 6));
    EXPECT_EQ(-1, nt_dnssd_txt_pack(texts, 3, buffer, 6));
    // The failed call ends the buffer with a zero where "c" would have begun. The earlier call
    // left a 1 here, so the zero is newly written.
    EXPECT_EQ(0, buffer[3]);
    EXPECT_EQ(0, nt_dnssd_txt_pack(nullptr, 3, buffer, 8));
}

TEST(DnssdTxtRecord, PairsRoundTripThroughPackAndUnpack)
{
    nt_dnssd_txt_nvpair pairs[3];
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init_str(&pairs[0], "id", "001dc1fffe0a0b0c"));
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init(&pairs[1], "default", nullptr, 0));
    ASSERT_EQ(0, nt_dnssd_txt_nvpair_init_str(&pairs[2], "enc", ""));
    const uint32_t size = nt_dnssd_txt_nvpair_packlen(pairs, 3);
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(static_cast<int>(size), nt_dnssd_txt_nvpair_pack(pairs, 3, buffer.data(), size));
    // Filled with 0xee so that a zero found afterwards must come from the failed call. The first
    // string takes 1 + 19 bytes and the second 1 + 7, which puts the third at offset 28.
    std::vector<uint8_t> short_buffer(size - 1, 0xee);
    EXPECT_EQ(-1, nt_dnssd_txt_nvpair_pack(pairs, 3, short_buffer.data(), size - 1));
    EXPECT_EQ(0, short_buffer[28]); // where "enc=" would have begun

    nt_dnssd_txt_nvpair back[3];
    ASSERT_EQ(3, nt_dnssd_txt_unpack(back, 3, buffer.data(), size));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(packed(pairs[i]), packed(back[i])) << i;
        EXPECT_EQ(value_of(pairs[i]), value_of(back[i])) << i;
    }

    // The cursor form writes and reads the same strings.
    std::vector<uint8_t> by_cursor(size);
    nt_dnssd_txt_iter out{by_cursor.data(), size};
    for (const auto& pair : pairs)
        ASSERT_GT(nt_dnssd_txt_nvpair_pack_next(&out, &pair), 0);
    // The last byte is left out because the cursor calls write only the strings, while the array
    // form also counts a closing zero.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end() - 1),
              std::vector<uint8_t>(by_cursor.begin(), by_cursor.end() - 1));
    // The cursor is given only the bytes of the strings, so the loop ends by running out of data
    // after the third.
    nt_dnssd_txt_iter in{by_cursor.data(), size - 1};
    nt_dnssd_txt_nvpair one;
    int strings = 0;
    while (nt_dnssd_txt_nvpair_unpack_next(&in, &one) > 0)
        ++strings;
    EXPECT_EQ(3, strings);
}

TEST(DnssdTxtRecord, DumpShowsKeysValuesAndShortStrings)
{
    // The dump stops at the empty string at offset 8, so it returns 6 + 2 + 1 = 9 and the final
    // byte is not shown.
    const uint8_t data[] = {5, 'k', '=', 'A', 1, 'z', 1, 'x', 0, 9};
    char* text = nullptr;
    size_t text_size = 0;
    FILE* stream = open_memstream(&text, &text_size);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(9, nt_dnssd_txt_dump_to(stream, data, sizeof data));
    const uint8_t short_data[] = {3, 'a'};
    EXPECT_EQ(-1, nt_dnssd_txt_dump_to(stream, short_data, sizeof short_data));
    // Closing the stream brings text and text_size up to date; the buffer then belongs to the
    // test, which frees it.
    fclose(stream);
    // Each line starts with the string's offset and length. The byte 01 cannot be printed, so it
    // shows as an asterisk in the quoted text and by its code in the hex column.
    EXPECT_EQ(std::string("  0:   5: k = 41 01 7a  (3 bytes) 'A*z'\n"
                          "  6:   1: x \n"
                          "  8:  0:\n"
                          "  0:   3: *insufficient data* (1 of 3 bytes)\n"),
              std::string(text, text_size));
    free(text);
}

} // namespace
