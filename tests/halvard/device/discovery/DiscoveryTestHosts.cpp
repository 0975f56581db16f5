/*
 * Makes up the host records that the tests hand to the parser and the announcement filter.
 * makeHost fills a zeroed record from a HostSpec and lets setPayload store the items encoded by
 * payloadOf. Texts must fit the record's fields, and an item its one length byte.
 */
#include "DiscoveryTestHosts.h"

#include "vsock/vsock_addrtext.h"

#include <cstring>

namespace discoverytest {

std::vector<unsigned char> payloadOf(const std::vector<std::string>& items)
{
    std::vector<unsigned char> payload;
    for (const std::string& item : items) {
        payload.push_back(static_cast<unsigned char>(item.size()));
        payload.insert(payload.end(), item.begin(), item.end());
    }
    return payload;
}

void setPayload(_KSDP_HOST_INFO& host, const std::vector<unsigned char>& payload)
{
    // Clears the whole buffer first, so a shorter replacement leaves no old bytes behind its end.
    std::memset(host.payload, 0, sizeof(host.payload));
    std::memcpy(host.payload, payload.data(), payload.size());
    host.payloadLength = static_cast<u16>(payload.size());
}

_KSDP_HOST_INFO makeHost(const HostSpec& spec)
{
    _KSDP_HOST_INFO host;
    std::memset(&host, 0, sizeof(host));
    std::memcpy(host.magic, "KSDP", 4);
    host.family = static_cast<u8>(spec.family);
    vsock_pton(NETC_AF_INET, spec.address.c_str(), &host.address);
    // Set after the conversion, which is done as IPv4 in any case, so the record ends up with the
    // spec's family.
    host.address.family = spec.family;
    vsock_pton(NETC_AF_INET, (spec.sender.empty() ? spec.address : spec.sender).c_str(), &host.senderAddress);
    vsock_pton(NETC_AF_INET, kLocalAddress, &host.localAddress);
    std::memcpy(host.macAddress, spec.mac.data(), 6);
    host.nameLength = static_cast<u8>(spec.service.size());
    std::memcpy(host.name, spec.service.data(), spec.service.size());
    setPayload(host, payloadOf({spec.maker, spec.model, spec.unit}));
    return host;
}

} // namespace discoverytest
