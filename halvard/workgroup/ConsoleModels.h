#pragma once
// The console controllers of the catalogue: fader units and the master unit.
#include "workgroup/ModelInfo.h"

class FDHModel : public DeviceModel {
public:
    FDHModel();
    const char* name() override;
    QString statusMessage(u32 status) override;
};

class CTHModel : public DeviceModel {
public:
    CTHModel();
    const char* name() override;
};
