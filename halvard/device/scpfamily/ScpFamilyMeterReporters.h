#pragma once
// Meter reporters of the rack families. Only the Tarn family has a meter address
// ("IO:Current/Dev/InputLevel"); the Strom and Kovar reporters have none, so their connections
// never start meters.
#include "device/scpbridge/ScpMeterReporter_Hlvd.h"

class ScpMeterReporter_Tarn : public ScpMeterReporter_Hlvd {
public:
    [[nodiscard]] u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    [[nodiscard]] u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getAddressNum() override;
    const ScpParamRow* getAddrInfoFromIndex(u32 index) const override;
    bool isValidAddressIndex(u32 index) const override;
};

class ScpMeterReporter_Strom : public ScpMeterReporter_Hlvd {};

class ScpMeterReporter_Kovar : public ScpMeterReporter_Hlvd {};
