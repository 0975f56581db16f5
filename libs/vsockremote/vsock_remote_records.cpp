// Field-by-field byte order of the records carried in parameters. The records are handled as
// byte images at the offsets of their wire layout.
#include "vsockremote/vsock_remote_records.h"

#include "KLIB/kbytes.h"

#include <cstring>

namespace {

// Host-order words at `offsets` of a host image become big-endian in the wire image.
void toWire(const void* host, u8* wire, u32 size, const u32* offsets, u32 count)
{
    // The whole record is copied first, so bytes outside the listed words, such as address bytes,
    // travel unchanged; the loop then overwrites just the listed words.
    std::memcpy(wire, host, size);
    KLIB::ByteReader image(host, size);
    KLIB::ByteWriter out(wire, size);
    for (u32 i = 0; i < count; ++i) {
        image.seek(offsets[i]);
        u32 value = 0;
        // Read as raw bytes, so value holds the host's own order. On a little-endian host the
        // bytes 02 00 00 00 give 2, which goes out as 00 00 00 02.
        image.readBytes(&value, sizeof value);
        out.seek(offsets[i]);
        out.writeU32BE(value);
    }
}

void toHost(const u8* wire, void* host, u32 size, const u32* offsets, u32 count)
{
    // Bounds every record passed here: a size above 40 would overrun this array.
    u8 image[40];
    std::memcpy(image, wire, size);
    KLIB::ByteReader in(wire, size);
    KLIB::ByteWriter out(image, size);
    for (u32 i = 0; i < count; ++i) {
        in.seek(offsets[i]);
        const u32 value = in.readU32BE();
        out.seek(offsets[i]);
        out.writeBytes(&value, sizeof value);
    }
    // The caller's record is written only here, after all the words are converted.
    std::memcpy(host, image, size);
}

// The address family of a wire image, at offset.
bool wireIsInet6(const u8* wire, u32 size, u32 offset)
{
    // The family is still big-endian at this point and has to be known before conversion, because
    // it decides how many offsets are converted.
    return static_cast<s32>(KLIB::ByteReader(wire, size).peekU32(KLIB::ByteOrder::Big, offset)) == NETC_AF_INET6;
}

bool isInet6(s32 family)
{
    return family == NETC_AF_INET6;
}

} // namespace

void vsock_hton_VSOCK_SOCK_CREATE(const VSOCK_SOCK_CREATE* host, u8* wire)
{
    // Offset 28 stands last, out of order, because a count of 3 must drop it and keep 32. For
    // families other than IPv6 that word is copied as it is. The reverse function needs the same
    // table and counts.
    const u32 offsets[] = {0, 8, 32, 28};
    toWire(host, wire, VSOCK_WIRE_SOCK_CREATE, offsets, isInet6(host->local.addr.family) ? 4 : 3);
}

void vsock_ntoh_VSOCK_SOCK_CREATE(const u8* wire, VSOCK_SOCK_CREATE* host)
{
    const u32 offsets[] = {0, 8, 32, 28};
    toHost(wire, host, VSOCK_WIRE_SOCK_CREATE, offsets, wireIsInet6(wire, VSOCK_WIRE_SOCK_CREATE, 8) ? 4 : 3);
}

void vsock_hton_VSOCK_ENDPOINT(const VSOCK_ENDPOINT* host, u8* wire)
{
    const u32 offsets[] = {4, 24};
    toWire(host, wire, VSOCK_WIRE_ENDPOINT, offsets, isInet6(host->addr.family) ? 2 : 1);
}

void vsock_ntoh_VSOCK_ENDPOINT(const u8* wire, VSOCK_ENDPOINT* host)
{
    const u32 offsets[] = {4, 24};
    toHost(wire, host, VSOCK_WIRE_ENDPOINT, offsets, wireIsInet6(wire, VSOCK_WIRE_ENDPOINT, 4) ? 2 : 1);
}

void vsock_hton_VSOCK_SOCK_OPT(const VSOCK_SOCK_OPT* host, u8* wire)
{
    const u32 offsets[] = {0, 8};
    toWire(host, wire, VSOCK_WIRE_SOCK_OPT, offsets, 2);
}

void vsock_ntoh_VSOCK_SOCK_OPT(const u8* wire, VSOCK_SOCK_OPT* host)
{
    const u32 offsets[] = {0, 8};
    toHost(wire, host, VSOCK_WIRE_SOCK_OPT, offsets, 2);
}

void vsock_hton_VSOCK_ADDR(const VSOCK_ADDR* host, u8* wire)
{
    // The same address sits at offset 4 of an endpoint and at 8 of a create record, so its words 0
    // and 20 reappear there as 4 and 24, and as 8 and 28.
    const u32 offsets[] = {0, 20};
    toWire(host, wire, VSOCK_WIRE_ADDR, offsets, isInet6(host->family) ? 2 : 1);
}

void vsock_ntoh_VSOCK_ADDR(const u8* wire, VSOCK_ADDR* host)
{
    const u32 offsets[] = {0, 20};
    toHost(wire, host, VSOCK_WIRE_ADDR, offsets, wireIsInet6(wire, VSOCK_WIRE_ADDR, 0) ? 2 : 1);
}

void vsock_hton_VSOCK_ADDRUNIT(const VSOCK_ADDRUNIT* host, u8* wire)
{
    const u32 offsets[] = {0, 20, 24};
    toWire(host, wire, VSOCK_WIRE_ADDRUNIT, offsets, isInet6(host->family) ? 3 : 1);
}

void vsock_ntoh_VSOCK_ADDRUNIT(const u8* wire, VSOCK_ADDRUNIT* host)
{
    const u32 offsets[] = {0, 20, 24};
    toHost(wire, host, VSOCK_WIRE_ADDRUNIT, offsets, wireIsInet6(wire, VSOCK_WIRE_ADDRUNIT, 0) ? 3 : 1);
}

// The converters copy the wire size straight from and into these structs, so both sizes must
// agree. The asserts don't check field positions: a moved field also needs its offset tables
// changed.
static_assert(sizeof(VSOCK_SOCK_CREATE) == VSOCK_WIRE_SOCK_CREATE, "wire size");
static_assert(sizeof(VSOCK_ENDPOINT) == VSOCK_WIRE_ENDPOINT, "wire size");
static_assert(sizeof(VSOCK_SOCK_OPT) == VSOCK_WIRE_SOCK_OPT, "wire size");
static_assert(sizeof(VSOCK_ADDR) == VSOCK_WIRE_ADDR, "wire size");
static_assert(sizeof(VSOCK_ADDRUNIT) == VSOCK_WIRE_ADDRUNIT, "wire size");
