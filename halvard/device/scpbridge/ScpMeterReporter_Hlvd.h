#pragma once
// Meter values reported by a rack, fed into the rack's meter store. The meter rows come from the
// rack family; the base has none.
#include "device/scpbridge/ScpBridgeRows.h"

#include "scp/common/ScpMeter.h"

class MemMeters;

class ScpMeterReporter_Hlvd : public SCP::ScpMeterReporter {
public:
    ScpMeterReporter_Hlvd();
    ~ScpMeterReporter_Hlvd() override;

    [[nodiscard]] u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    [[nodiscard]] u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getAddressNum() override;
    [[nodiscard]] u32 reportMeters(u8 session, const u8* bytes, u32 count, u32 index) const override;

    // null unbinds. 0.
    [[nodiscard]] virtual s32 setup(MemMeters* meters);
    [[nodiscard]] virtual s32 resetMeters() const;
    virtual const ScpParamRow* getAddrInfoFromIndex(u32 index) const;
    virtual bool isValidAddressIndex(u32 index) const;

private:
    MemMeters* m_meters;
};
