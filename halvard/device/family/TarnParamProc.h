#pragma once
// Write procedures of the Tarn family: user writes of some addresses change related parameters
// too. The procedure table is process-wide, filled once by the first memory object.
#include "device/memory/MemAddrInfo.h"

#include "KLIB/kvariant.h"

#include <QString>
#include <map>

class TarnMemObject;

namespace Tarn {

class ParamProc {
public:
    using ProcFunc = s32 (*)(TarnMemObject&, const MemAddrInfo&, const KVariant&, u32);

    ParamProc();
    virtual ~ParamProc() {}

    // Always 0.
    static s32 prepareFunc();
    // "/" function "/" path, without indices.
    static QString getTargetAddr(const MemAddrInfo& address);
    static bool hasParamFunc(const MemAddrInfo& address);
    // The procedure's result; KLIB_E_FAIL when the address has none.
    [[nodiscard]] static s32 setParam(TarnMemObject& memory, const MemAddrInfo& address, const KVariant& value,
                                      u32 context);

    // Switching gain compensation off gives the head-amp gain the compensated gain; switching it
    // on gives the compensated gain the head-amp gain.
    [[nodiscard]] static s32 paramProcFunc_GainCompOn(TarnMemObject& memory, const MemAddrInfo& address,
                                                      const KVariant& value, u32 context);

private:
    static std::map<QString, ProcFunc> m_paramProcFunc;
    static bool m_prepared;
};

} // namespace Tarn
