// A datagram read as a rack announcement: what the packet parser accepts goes through the host
// event parse, the announcement filter of a browsed interface and the model, maker and unit-id
// rules. Nothing may read past the datagram or the host record.
#include "device/discovery/AnnouncementFilter.h"
#include "device/discovery/ModelResolver.h"
#include "device/discovery/ScpHostInfo.h"

#include "ksdp/ksdp_packet.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    _KSDP_HOST_INFO host;
    std::memset(&host, 0, sizeof host);
    // Read from an exact-size copy, so that any read past the datagram is caught.
    const std::vector<u8> copy(data, data + size);
    if (ksdp_parsePacket(copy.data(), static_cast<u32>(copy.size()), &host) != KSDP_OK)
        return 0;
    // The datagram came from the address it announces.
    host.senderAddress = host.address;

    ScpHostInfo info;
    if (info.parseHostInfo(&host) != 0)
        return 0;
    if (info.m_port != 49280 || info.m_mac.size() != 17)
        std::abort();
    ModelResolver::isTargetModel(info.m_modelName);
    ModelResolver::isTargetManufacturer(info.m_manufacturer);
    u16 unitId = 0x5a5a;
    if (ModelResolver::getUnitIdFromUnitIdStr(info.m_unitIdText, unitId) != 0 && unitId != 0x5a5a)
        std::abort();

    AnnouncementFilter filter;
    if (!filter.configure(QStringLiteral("02:00:00:00:00:01"), QStringLiteral("10.77.0.1"),
                          QStringLiteral("255.255.255.0")))
        std::abort();
    filter.accepts(host);
    return 0;
}
