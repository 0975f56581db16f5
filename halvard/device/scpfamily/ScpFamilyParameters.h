#pragma once
// Parameter tables of the rack families: look-ups in the family's rows, the reset of the
// connection's status rows when a connection ends, and the Tarn family's high-pass filter
// conversion and mute-off step.
#include "device/scpbridge/ScpParameter_Hlvd.h"
#include "device/scpfamily/ScpFamilyTables.h"

class ScpParameter_Family : public ScpParameter_Hlvd {
    Q_OBJECT
public:
    // Which cells of a reset row get their default back.
    enum class ResetCells {
        YRange,  // every (0, k)
        XYRange, // every (j, k)
    };

    ScpParameter_Family(const ScpFamilyTable& table, ResetCells reset);

    [[nodiscard]] u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    [[nodiscard]] u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getAddressNum() override;
    [[nodiscard]] s32 getIndexFromStrAddr(u32& index, const char* function, const char* path) override;
    [[nodiscard]] s32 resetConnectionParams() override;
    bool isValidAddressIndex(u32 index) const override;
    const ScpParamRow* getAddrInfo(u32 index) const override;
    const ScpAddrFormatRow* getStrAddrInfo(u32 index) const override;

private:
    const ScpFamilyTable& m_table;
    ResetCells m_reset;
};

class ScpParameter_Tarn : public ScpParameter_Family {
    Q_OBJECT
public:
    ScpParameter_Tarn();

    // The filter frequency travels as tenths of a hertz; the memory holds its table index.
    KVariant memValToScpVal(u32 index, const KVariant& value) const override;
    KVariant scpValToMemVal(u32 index, const KVariant& value) const override;
    // In execution mode 1 a rack that is muted (or whose mute cannot be read) is unmuted.
    bool needsSetMuteOff() override;
    [[nodiscard]] s32 setMuteOff() override;
};

class ScpParameter_Strom : public ScpParameter_Family {
    Q_OBJECT
public:
    ScpParameter_Strom();
};

// Every octet of the IP rows is reset, as on a Strom rack.
class ScpParameter_Kovar : public ScpParameter_Family {
    Q_OBJECT
public:
    ScpParameter_Kovar();
};
