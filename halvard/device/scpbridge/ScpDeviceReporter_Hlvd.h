#pragma once
// Device information and status reported by a rack, written into its memory. The rows come
// from the rack family (getNumAddr / getCommAddrInfo); the base has none.
#include "device/scpbridge/ScpBridgeRows.h"

#include "KLIB/kvariant.h"
#include "scp/common/ScpDevice.h"

class IHDev;

class ScpDeviceReporter_Hlvd : public SCP::ScpDeviceReporter {
public:
    ScpDeviceReporter_Hlvd();
    ~ScpDeviceReporter_Hlvd() override;

    // Always 0.
    s32 setup(IHDev* dev, u32 context);

    // The first row whose item name equals tag in any case receives value.
    [[nodiscard]] u32 reportDeviceInfo(u8 session, const SCP::KString& value, const SCP::KString& tag) const override;
    [[nodiscard]] u32 reportDeviceStatus(u8 session, const SCP::KString& value, const SCP::KString& tag) const override;
    // The row named exactly "devmode" (no family has one).
    [[nodiscard]] u32 changeDeviceMode(u8 session, const SCP::KString& mode) const override;
    [[nodiscard]] u32 runEvent(u8 session, const SCP::KString& id, const SCP::KString& data) const override;

    // The memory value of the row named exactly item.
    [[nodiscard]] virtual s32 getDeviceStatus(const char* item, KVariant& out) const;
    [[nodiscard]] virtual s32 resetDevInfo();
    virtual bool isServerReady() const;
    virtual const ScpDevInfoRow* getCommAddrInfo(u32 index) const;
    virtual u32 getNumAddr() const;

protected:
    IHDev* memory() const { return m_dev; }
    u32 context() const { return m_context; }

private:
    const ScpDevInfoRow* findRow(const SCP::KString& tag, bool ignoreCase) const;
    const ScpDevInfoRow* findRow(const char* item) const;
    u32 writeValue(const ScpDevInfoRow* row, const SCP::KString& value) const;

    IHDev* m_dev;
    u32 m_context;
};
