#pragma once
// Device information, status, mode and events: the controller through which the server answers
// (with the callback it calls when a status item changes) and the reporter through which the
// client hands on what a device reports. The bases answer as an empty table and ignore reports.
#include "scp/common/ScpTypes.h"

namespace SCP {

class IScpDeviceCallback {
public:
    virtual u32 onDeviceStatusChanged(const wchar_t* tag, const wchar_t* data) = 0;
    virtual ~IScpDeviceCallback() {}
};

class ScpDeviceController {
public:
    ScpDeviceController();
    virtual ~ScpDeviceController();

    // Remembers the server that uses the controller. 0.
    virtual u32 initialize(IScpDeviceCallback* callback);
    // The defaults leave out untouched.
    [[nodiscard]] virtual u32 getDeviceInfo(KString& out, const KString& key);
    [[nodiscard]] virtual u32 getDeviceStatus(KString& out, const KString& key);
    [[nodiscard]] virtual u32 changeDeviceMode(const KString& mode);
    [[nodiscard]] virtual u32 runEvent(const KString& id, const KString& data);

    IScpDeviceCallback* getCallback() const { return m_callback; }

protected:
    IScpDeviceCallback* m_callback;
};

class ScpDeviceReporter {
public:
    ScpDeviceReporter();
    virtual ~ScpDeviceReporter();

    // 0.
    virtual u32 initialize();
    [[nodiscard]] virtual u32 reportDeviceInfo(u8 session, const KString& value, const KString& tag) const;
    [[nodiscard]] virtual u32 reportDeviceStatus(u8 session, const KString& value, const KString& tag) const;
    [[nodiscard]] virtual u32 changeDeviceMode(u8 session, const KString& mode) const;
    [[nodiscard]] virtual u32 runEvent(u8 session, const KString& id, const KString& data) const;
};

} // namespace SCP
