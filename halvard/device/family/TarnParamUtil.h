#pragma once
// The Tarn family's address tables: the addresses the user may not write (device status and the
// running network settings) and the alternative defaults.
#include "device/memory/MemAddrInfo.h"

#include "KLIB/kvariant.h"

namespace Tarn {

class ParamUtil {
public:
    ParamUtil() {}
    virtual ~ParamUtil() {}

    // True only for context 1 and an address of the read-only table.
    static bool isReadOnly(const MemAddrInfo& address, u16 context);
    // 0 and the table's value, or KLIB_E_FAIL when the address has no row.
    [[nodiscard]] static s32 getParamAltDefault(const MemAddrInfo& address, KVariant& out);
};

} // namespace Tarn
