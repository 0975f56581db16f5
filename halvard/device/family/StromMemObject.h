#pragma once
// The memory object of the slot rack (model type 5): the user may change "Current" and "Event"
// values only while the rack is connected, the user patch ("Backup") also offline. A new
// object shows the first routing pattern until the rack's own values arrive.
#include "device/memory/HMemObject.h"

class StromMemObject : public HMemObject {
    Q_OBJECT
public:
    StromMemObject(u32 rackIndex, int modelType, QObject* parent, MMSArchiver* archive);

    [[nodiscard]] s32 createMMSMap(MMSArchiver& archive) override;
    [[nodiscard]] s32 setDefaultUserPattern();
    [[nodiscard]] s32 setParam(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    // True when the write may go ahead.
    bool isParamChangeLocked(const MemAddrInfo& address, u32 context);
    [[nodiscard]] s32 getParamDefaultAlt(const MemAddrInfo& address, KVariant& out) override;
    [[nodiscard]] s32 importData(MMSFUNC::MBDFMMSFieldBlock& block) override;
    [[nodiscard]] s32 exportData(u32 blockNumber, const QString& subTag, MMSFUNC::MBDFMMSFieldBlock& out) override;
    u32 getNumExportDataBlock() override;

    static bool isDataCompatiModel(int modelType);

    u32 rackIndex() const { return m_rackIndex; }
    int modelType() const { return m_modelType; }

private:
    u32 m_rackIndex;
    int m_modelType;
};
