/*
 * Holds one network address and converts it between text and the socket layer's binary form.
 * Parsing and printing are left to vsock_pton and vsock_ntop, whose codes become 0 or KLIB_E_FAIL,
 * while the other members copy or clear the structure whole.
 */
#include "vcom/VComSocketAddress.h"

#include "vsock/vsock_addrtext.h"
#include "KLIB/klib_status.h"

namespace VCOM {

VComSocketAddress::VComSocketAddress() : m_address() {}

VComSocketAddress::VComSocketAddress(_E_NETC_AF family, const char* text) : m_address()
{
    (void)set(family, text); // a text that does not parse leaves the address zero
}

VComSocketAddress::VComSocketAddress(const netc_addr& address) : m_address(address) {}

u32 VComSocketAddress::set(_E_NETC_AF family, const char* text)
{
    return vsock_pton(family, text, &m_address) == VSOCK_OK ? 0 : KLIB_E_FAIL;
}

u32 VComSocketAddress::set(const netc_addr& address)
{
    m_address = address;
    return 0;
}

VComSocketAddress& VComSocketAddress::operator=(const netc_addr& address)
{
    m_address = address;
    return *this;
}

u32 VComSocketAddress::get(netc_addr& address) const
{
    address = m_address;
    return 0;
}

u32 VComSocketAddress::get(_E_NETC_AF& family, char* text, u32 size) const
{
    if (vsock_ntop(&m_address, text, size) != VSOCK_OK)
        return KLIB_E_FAIL;
    // Written only after the text was produced, so a failed conversion leaves the caller's family
    // untouched.
    family = static_cast<_E_NETC_AF>(m_address.family);
    return 0;
}

u32 VComSocketAddress::initialize()
{
    m_address = netc_addr();
    return 0;
}

} // namespace VCOM
