/*
 * Answers two questions about an address by walking small constant tables: whether a user write is
 * refused, and whether a special default exists. It keeps no state between calls.
 */
#include "device/family/TarnParamUtil.h"
#include "KLIB/klib_status.h"

namespace Tarn {

namespace {

constexpr u16 kUserContext = 1;

struct AddrRow {
    const char* function;
    const char* path;
};

// Of the next-boot network settings only the select mode is the rack's own.
const AddrRow readOnlyAddr[] = {
    {"Current", "Dev/48VMasterOn"},      {"Current", "Dev/MuteOn"},         {"Current", "Dev/CurrIPSelectMode"},
    {"Current", "Dev/CurrIPAddress"},    {"Current", "Dev/CurrSubnetMask"}, {"Current", "Dev/CurrDefaultGateway"},
    {"Current", "Dev/NextIPSelectMode"}, {"Current", "Dev/ExecMode"},       {"Current", "Dev/SystemStatus"},
    {"Current", "Dev/SyncStatus"},
};

struct AltDefaultRow {
    const char* function;
    const char* path;
    int value;
};

const AltDefaultRow altDefaultValue[] = {
    {"Backup", "InCh/HAGain", 0},
};

bool matches(const MemAddrInfo& address, const char* function, const char* path)
{
    // Indices are not compared, so one row covers every channel; function and path must match
    // exactly, including case.
    return address.function == function && address.path == path;
}

} // namespace

bool ParamUtil::isReadOnly(const MemAddrInfo& address, u16 context)
{
    // Writes under other contexts are let through, even to addresses in the table.
    if (context != kUserContext)
        return false;
    for (const AddrRow& row : readOnlyAddr) {
        if (matches(address, row.function, row.path))
            return true;
    }
    return false;
}

s32 ParamUtil::getParamAltDefault(const MemAddrInfo& address, KVariant& out)
{
    for (const AltDefaultRow& row : altDefaultValue) {
        if (matches(address, row.function, row.path)) {
            // Any channel of "Backup", "InCh/HAGain" gives 0; without a matching row, out keeps
            // its former value.
            out = row.value;
            return 0;
        }
    }
    return KLIB_E_FAIL_S32;
}

} // namespace Tarn
