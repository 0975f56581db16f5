#pragma once
// The memory object of the Tarn family (model types 1-4, 7, 8, 9): the five roots bound for the
// user side, the read-only addresses, gain compensation, alternative defaults and the "Backup"
// project block with its option data.
#include "device/memory/HMemObject.h"

class TarnMemObject : public HMemObject {
    Q_OBJECT
public:
    TarnMemObject(u32 rackIndex, int modelType, QObject* parent, MMSArchiver* archive);

    [[nodiscard]] s32 createMMSMap(MMSArchiver& archive) override;
    [[nodiscard]] s32 setParam(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context) override;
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
