#pragma once
// Records for the conmon manager tests: interfaces with names and MACs, and the empty messages
// the records are written into.
#include "cmm/cmmp.h"

#include <cstring>
#include <cwchar>

namespace cmmsamples {

inline cmm_interface interface(const wchar_t* name, uint8_t last)
{
    cmm_interface record{};
    std::wcsncpy(record.name, name, CMM_INTERFACE_NAME_SIZE - 1);
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, last};
    std::memcpy(record.mac_address, mac, sizeof mac);
    return record;
}

inline cmm_process process(const char* name, uint32_t pid, uint32_t locking)
{
    cmm_process record{};
    std::strncpy(record.name, name, CMM_PROCESS_NAME_SIZE - 1);
    record.id = pid;
    record.locking_configuration = locking;
    return record;
}

inline cmm_options options(int count)
{
    cmm_options record{};
    for (int i = 0; i < count; ++i) {
        wchar_t name[16];
        std::swprintf(name, 16, L"eth%d", i);
        record.interfaces[record.count++] = interface(name, static_cast<uint8_t>(i + 1));
    }
    return record;
}

// An empty version-2 message as a service or client starts its body.
inline ngcp2_message emptyMessage(uint16_t opcode = 0x0110)
{
    ngcp2_message message{};
    ngcp2_message_prepare(&message, 2);
    ngcp2_message_init_request(&message, 0x1001, opcode);
    return message;
}

} // namespace cmmsamples
