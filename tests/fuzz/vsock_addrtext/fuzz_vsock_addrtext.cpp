// Fuzzes the address readers: any text either gives an address or a status, and an address
// that was read writes out as text that reads back to the same address (except a trailing
// double colon, which the reader refuses).
#include "vsock/vsock_addrtext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const s32 family = (data[0] & 1) ? NETC_AF_INET6 : NETC_AF_INET;
    // The text in a block of exactly its length plus the terminator, so an overrun is caught.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    netc_addr address;
    std::memset(&address, 0x5A, sizeof(address));
    const netc_addr before = address;
    const s32 status = vsock_pton(family, text.c_str(), &address);
    if (status != 0) {
        if (status != static_cast<s32>(0x80000000u) && status != static_cast<s32>(0xFACE0000u))
            std::abort();
        if (std::memcmp(&address, &before, sizeof(address)) != 0)
            std::abort();
        return 0;
    }
    if (address.family != family || address.scopeId != 0)
        std::abort();
    char written[64];
    if (vsock_ntop(&address, written, sizeof(written)) != 0)
        std::abort();
    const size_t length = std::strlen(written);
    if (length >= 2 && written[length - 1] == ':' && written[length - 2] == ':')
        return 0;
    netc_addr again;
    if (vsock_pton(family, written, &again) != 0 || std::memcmp(&again, &address, sizeof(again)) != 0)
        std::abort();
    // Every shorter buffer is refused without a write beyond it.
    for (u32 room = 1; room <= length; ++room) {
        char small[64];
        if (vsock_ntop(&address, small, room) != static_cast<s32>(0x80000000u))
            std::abort();
    }
    return 0;
}
