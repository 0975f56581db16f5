#pragma once
// Device status and information a rack reports during a firmware update, handed to the
// connection's key/value store (IScpDeviceInfo) instead of a parameter memory. Rows are those of
// every rack connection; only their keys are used.
#include "ui/fwupdate_ui/IScpDeviceInfo.h"

#include "device/scpbridge/ScpBridgeRows.h"

#include "KLIB/kvariant.h"
#include "scp/common/ScpDevice.h"

class ScpDeviceReporter_fwUpdate : public SCP::ScpDeviceReporter {
public:
    ScpDeviceReporter_fwUpdate();
    ~ScpDeviceReporter_fwUpdate() override;

    u32 setIDevInfo(IScpDeviceInfo* sink);

    // Each row whose key equals the reported one in any case stores the value (Latin-1, at most
    // 63 characters) under the row's key. KLIB_E_FAIL always: the client does not act on it.
    [[nodiscard]] u32 reportDeviceInfo(u8 session, const SCP::KString& value, const SCP::KString& key) const override;
    [[nodiscard]] u32 reportDeviceStatus(u8 session, const SCP::KString& value, const SCP::KString& key) const override;
    // No row is keyed "devmode": KLIB_E_FAIL.
    [[nodiscard]] u32 changeDeviceMode(u8 session, const SCP::KString& value) const override;
    [[nodiscard]] u32 runEvent(u8 session, const SCP::KString& key, const SCP::KString& data) const override;

    // The stored value of the row named exactly key, as a string value.
    [[nodiscard]] virtual s32 getDeviceStatus(const char* key, KVariant& out) const;
    [[nodiscard]] virtual s32 resetDevInfo();
    // The rack reported "error" "nothing" (in any case).
    virtual bool isServerReady() const;
    virtual const ScpDevInfoRow* getCommAddrInfo(u32 index) const;
    virtual u32 getNumAddr() const;

private:
    u32 report(const SCP::KString& value, const SCP::KString& key) const;

    IScpDeviceInfo* m_sink; // not owned
};
