#pragma once
// Device reporters of the rack families: the 13 device-information rows, their reset to the
// memory's defaults, and when a negotiated rack counts as ready.
#include "device/scpbridge/ScpDeviceReporter_Hlvd.h"

#include <QString>

// What the three families share; a rack is ready when its "error" item reads "nothing".
class ScpDeviceReporter_Family : public ScpDeviceReporter_Hlvd {
public:
    [[nodiscard]] s32 resetDevInfo() override;
    bool isServerReady() const override;
    const ScpDevInfoRow* getCommAddrInfo(u32 index) const override;
    u32 getNumAddr() const override;

protected:
    // The text of a device item; false when it cannot be read.
    bool readItem(const char* item, QString& text) const;
};

// Also needs its run mode "normal..." or "emergency".
class ScpDeviceReporter_Tarn : public ScpDeviceReporter_Family {
public:
    bool isServerReady() const override;
};

class ScpDeviceReporter_Strom : public ScpDeviceReporter_Family {};

class ScpDeviceReporter_Kovar : public ScpDeviceReporter_Family {};
