#pragma once
// The meter table (addresses and their current bytes) and the meter reporter, through which the
// client hands on what a device reports. The bases answer as an empty table and ignore reports.
#include "scp/common/ScpAttrib.h"

namespace SCP {

class ScpMeter {
public:
    ScpMeter();
    virtual ~ScpMeter();

    // 0.
    virtual u32 initialize();
    // The defaults leave their outputs untouched.
    [[nodiscard]] virtual u32 getIndexFromAddress(u32& index, const KString& address);
    [[nodiscard]] virtual u32 getAddress(KString& out, u32 index);
    // Also the capacity of every session's meter subscriptions.
    virtual u32 getAddressNum();
    // The current bytes of an address; the table keeps them.
    [[nodiscard]] virtual u32 getMeters(const u8*& bytes, u32& count, u32 index);
    [[nodiscard]] virtual u32 getAttrib(ScpMeterAttrib& out, u32 index);
};

class ScpMeterReporter : public ScpMeter {
public:
    ScpMeterReporter();
    ~ScpMeterReporter() override;

    u32 initialize() override;
    [[nodiscard]] virtual u32 reportMeters(u8 session, const u8* bytes, u32 count, u32 index) const;
    [[nodiscard]] virtual u32 reportAttrib(u8 session, const ScpMeterAttrib& attrib, u32 index) const;
    [[nodiscard]] virtual u32 reportAddressNum(u8 session, int count) const;
};

} // namespace SCP
