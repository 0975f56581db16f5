// The bits one kernel report datagram gives the change watcher.
#include "env/zup_interface_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/rtnetlink.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One message: the netlink header, then a family header with the index in its second word,
// padded to four bytes.
Bytes message(uint16_t type, uint32_t index, size_t familySize, uint32_t pid = 0xABCDEF12)
{
    // Zero-filled, so the family header fields other than the index are 0. A link message is 16 +
    // 16 = 32 bytes, an address message 16 + 8 = 24.
    Bytes bytes(sizeof(nlmsghdr) + familySize, 0);
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(bytes.size());
    header.nlmsg_type = type;
    header.nlmsg_pid = pid; // byte 12: not the index
    // Copied byte by byte: the compiler cannot tell that the vector's storage is not null.
    const auto* headerBytes = reinterpret_cast<const uint8_t*>(&header);
    for (size_t i = 0; i < sizeof header; ++i)
        bytes[i] = headerBytes[i];
    const auto* indexBytes = reinterpret_cast<const uint8_t*>(&index);
    // Both ifinfomsg and ifaddrmsg hold their index at offset 4, which puts it at bytes 20 to 23
    // of the message.
    for (size_t i = 0; i < sizeof index; ++i)
        bytes[sizeof header + 4 + i] = indexBytes[i];
    return bytes;
}

Bytes link(uint16_t type, uint32_t index)
{
    return message(type, index, sizeof(ifinfomsg));
}

Bytes address(uint16_t type, uint32_t index)
{
    return message(type, index, sizeof(ifaddrmsg));
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Shortens the buffer but not nlmsg_len, so the header still claims the full size, as in a report
// cut off by the read.
Bytes cut(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

struct MaskCase {
    const char* label;
    Bytes datagram;
    uint32_t mask;
};

// Found by GoogleTest through argument lookup; a failure then names the case by its label.
void PrintTo(const MaskCase& c, std::ostream* out)
{
    *out << c.label;
}

class ChangeMask : public testing::TestWithParam<MaskCase> {};

TEST_P(ChangeMask, BitsOfTheNamedIndexes)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(zup_interface_change_mask(c.datagram.data(), c.datagram.size()), c.mask);
}

// An index maps to bit index % 32: 33 gives bit 1 and 64 gives bit 0. The cut cases stop at
// different places: 19 bytes end before the index, 16 leave the netlink header alone, and 24 hold
// the index but just half of the 16-byte ifinfomsg, which must still give 0. A broken second
// message must not lose the bit of the first.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, ChangeMask,
    testing::Values(
        MaskCase{"new_link_3", link(RTM_NEWLINK, 3), 1u << 3},
        MaskCase{"index_33_is_bit_1", link(RTM_NEWLINK, 33), 0x2},
        MaskCase{"deleted_link", link(RTM_DELLINK, 31), 1u << 31},
        MaskCase{"new_address", address(RTM_NEWADDR, 5), 1u << 5},
        MaskCase{"deleted_address", address(RTM_DELADDR, 64), 0x1},
        MaskCase{"messages_or_their_bits", join({link(RTM_NEWLINK, 2), address(RTM_NEWADDR, 7), link(RTM_NEWLINK, 2)}),
                 (1u << 2) | (1u << 7)},
        MaskCase{"other_types_name_nothing", message(RTM_NEWROUTE, 4, sizeof(rtmsg)), 0},
        MaskCase{"19_bytes", cut(link(RTM_NEWLINK, 3), 19), 0},
        MaskCase{"header_without_family_header", cut(address(RTM_NEWADDR, 3), 16), 0},
        MaskCase{"link_header_cut_short", cut(link(RTM_NEWLINK, 3), 24), 0},
        MaskCase{"cut_second_message_is_skipped", join({address(RTM_NEWADDR, 1), cut(link(RTM_NEWLINK, 9), 20)}), 0x2},
        MaskCase{"empty", Bytes{}, 0}),
    [](const testing::TestParamInfo<MaskCase>& testInfo) { return std::string(testInfo.param.label); });

TEST(ChangeMaskLength, ReportLongerThanTheReadStillNamesItsIndex)
{
    // The kernel cuts a report that does not fit the read; its first bytes and index remain.
    Bytes bytes = join({link(RTM_NEWLINK, 4), link(RTM_NEWLINK, 6)});
    // The second message starts at byte 32, after the first link message, and nlmsg_len is its
    // first field. It now claims 4096 bytes while 32 are there.
    uint32_t longer = 4096;
    std::memcpy(bytes.data() + 32, &longer, sizeof longer);
    EXPECT_EQ(zup_interface_change_mask(bytes.data(), bytes.size()), (1u << 4) | (1u << 6));
    // 20 bytes of the second message remain, which end just before its index, so bit 4 is left
    // alone.
    Bytes headerOnly = cut(bytes, 32 + 20);
    EXPECT_EQ(zup_interface_change_mask(headerOnly.data(), headerOnly.size()), 1u << 4);
    // A length below the 16-byte header gives no way to step to the next message, so the second
    // one adds no bit either.
    uint32_t shorterThanAHeader = 3;
    std::memcpy(bytes.data(), &shorterThanAHeader, sizeof shorterThanAHeader);
    EXPECT_EQ(zup_interface_change_mask(bytes.data(), bytes.size()), 0u);
    EXPECT_EQ(zup_interface_change_mask(nullptr, 40), 0u);
}

} // namespace
