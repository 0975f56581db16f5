// Records in parameters: the named fields go big-endian, everything else byte for byte, and the
// twins restore the host record.
#include "KLIB/kbytes.h"
#include "vsockremote/vsock_remote_records.h"
#include "vsockremote/vsock_remote_wire.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Byte i of the address is 0xA0 + i, so the sixteen bytes run from 0xA0 to 0xAF without a repeat.
// A record that is shifted, reversed or cut short therefore cannot pass the byte checks by chance,
// as it could with equal bytes.
netc_addr address(s32 family, u32 scope)
{
    netc_addr a{};
    a.family = family;
    for (int i = 0; i < 16; ++i)
        a.addr[i] = static_cast<u8>(0xA0 + i);
    a.scopeId = scope;
    return a;
}

// Reads the four bytes as a big-endian number whatever the host order is. A field holding 7 passes
// as 00 00 00 07; copied unconverted on a little-endian host it would read as 0x07000000.
u32 wireWord(const u8* wire, u32 offset)
{
    return KLIB::ByteReader(wire + offset, 4).readU32BE();
}

TEST(RemoteRecords, EndpointFamilyAndV6ScopeAreConvertedPortStaysAsItIs)
{
    for (s32 family : {NETC_AF_INET, NETC_AF_INET6}) {
        VSOCK_ENDPOINT e{};
        e.port = 0x1234;
        e.addr = address(family, 0x01020304);
        u8 wire[VSOCK_WIRE_ENDPOINT];
        vsock_hton_VSOCK_ENDPOINT(&e, wire);
        EXPECT_EQ(wireWord(wire, 4), static_cast<u32>(family));
        EXPECT_EQ(std::memcmp(wire, &e.port, 2), 0) << "the port is carried in host order";
        // The address bytes follow the family word at 4, so they start at 8 and the sixteenth is
        // at 23, where 0xA0 + 15 gives 0xAF.
        EXPECT_EQ(wire[8], 0xA0);
        EXPECT_EQ(wire[23], 0xAF);
        // For IPv4 the scope is expected in host order, so it is read back with a plain copy; the
        // IPv6 scope has to be read as big-endian.
        u32 scope = 0;
        std::memcpy(&scope, wire + 24, 4);
        EXPECT_EQ(family == NETC_AF_INET6 ? wireWord(wire, 24) : scope, 0x01020304u);
        VSOCK_ENDPOINT back{};
        vsock_ntoh_VSOCK_ENDPOINT(wire, &back);
        EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
    }
}

TEST(RemoteRecords, CreationRecordTypeFamilyLastFieldAndV6Scope)
{
    for (s32 family : {NETC_AF_INET, NETC_AF_INET6}) {
        VSOCK_SOCK_CREATE c{};
        c.type = VSOCK_TYPE_TCP_LISTEN;
        c.local.port = 80;
        c.local.addr = address(family, 7);
        c.reserved = 0x0A0B0C0D;
        u8 wire[VSOCK_WIRE_SOCK_CREATE];
        vsock_hton_VSOCK_SOCK_CREATE(&c, wire);
        EXPECT_EQ(wireWord(wire, 0), 1u);
        // The local endpoint starts at offset 4 of this record, which moves its inner fields by
        // four: the family from 4 to 8 and the scope from 24 to 28.
        EXPECT_EQ(wireWord(wire, 8), static_cast<u32>(family));
        EXPECT_EQ(wireWord(wire, 32), 0x0A0B0C0Du);
        if (family == NETC_AF_INET6) {
            EXPECT_EQ(wireWord(wire, 28), 7u);
        }
        VSOCK_SOCK_CREATE back{};
        vsock_ntoh_VSOCK_SOCK_CREATE(wire, &back);
        EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
    }
}

TEST(RemoteRecords, OptionFlagsAndWordAtEight)
{
    VSOCK_SOCK_OPT o{};
    o.flags = VSOCK_OPT_CALLBACK;
    const u32 wordAtEight = 0x11223344;
    // The word is placed by its offset, so the check concerns the position in the record and no
    // particular member.
    std::memcpy(reinterpret_cast<u8*>(&o) + 8, &wordAtEight, 4);
    u8 wire[VSOCK_WIRE_SOCK_OPT];
    vsock_hton_VSOCK_SOCK_OPT(&o, wire);
    EXPECT_EQ(wireWord(wire, 0), VSOCK_OPT_CALLBACK);
    EXPECT_EQ(wireWord(wire, 8), wordAtEight);
    VSOCK_SOCK_OPT back{};
    vsock_ntoh_VSOCK_SOCK_OPT(wire, &back);
    EXPECT_EQ(std::memcmp(&back, &o, sizeof o), 0);
}

TEST(RemoteRecords, AddressAndAddressUnit)
{
    for (s32 family : {NETC_AF_INET, NETC_AF_INET6}) {
        const netc_addr a = address(family, 9);
        u8 wire[VSOCK_WIRE_ADDRUNIT];
        // One buffer serves both conversions, so the address has to be read back before the unit
        // overwrites it.
        vsock_hton_VSOCK_ADDR(&a, wire);
        EXPECT_EQ(wireWord(wire, 0), static_cast<u32>(family));
        netc_addr backAddr{};
        vsock_ntoh_VSOCK_ADDR(wire, &backAddr);
        EXPECT_EQ(std::memcmp(&backAddr, &a, sizeof a), 0);

        VSOCK_ADDRUNIT u{};
        u.family = family;
        u.scopeId = 9;
        u.mask = family == NETC_AF_INET6 ? 64 : 0x00FFFFFF;
        vsock_hton_VSOCK_ADDRUNIT(&u, wire);
        if (family == NETC_AF_INET6) {
            EXPECT_EQ(wireWord(wire, 20), 9u);
            EXPECT_EQ(wireWord(wire, 24), 64u) << "an IPv6 prefix length is a number";
        } else {
            EXPECT_EQ(std::memcmp(wire + 24, &u.mask, 4), 0) << "an IPv4 mask is address bytes already";
        }
        VSOCK_ADDRUNIT backUnit{};
        vsock_ntoh_VSOCK_ADDRUNIT(wire, &backUnit);
        EXPECT_EQ(std::memcmp(&backUnit, &u, sizeof u), 0);
    }
}

} // namespace
