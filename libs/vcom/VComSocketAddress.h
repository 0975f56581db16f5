#pragma once
// An IPv4 or IPv6 address value (all zero when new).
#include "vsock/vsock_types.h"

namespace VCOM {

class VComSocketAddress {
public:
    VComSocketAddress();
    // Parses like set(); a text that does not parse leaves the address zero.
    VComSocketAddress(_E_NETC_AF family, const char* text);
    VComSocketAddress(const netc_addr& address);
    virtual ~VComSocketAddress() {}

    // 0, or VCOM_E_FAIL when the text is not an address of that family.
    [[nodiscard]] u32 set(_E_NETC_AF family, const char* text);
    u32 set(const netc_addr& address); // 0
    VComSocketAddress& operator=(const netc_addr& address);
    u32 get(netc_addr& address) const; // 0
    // 0 with the text and the family, or VCOM_E_FAIL (family left alone) when it does not fit.
    [[nodiscard]] u32 get(_E_NETC_AF& family, char* text, u32 size) const;
    u32 initialize(); // 0

private:
    netc_addr m_address;
};

} // namespace VCOM
