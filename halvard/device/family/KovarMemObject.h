#pragma once
// The memory object of the MADI rack (model type 6): user writes only while connected, and
// refused with kWorkgroupControlled while a workgroup manager controls the rack (run mode "WGM").
#include "device/memory/HMemObject.h"

class KovarMemObject : public HMemObject {
    Q_OBJECT
public:
    static constexpr s32 kWorkgroupControlled = static_cast<s32>(0x80030401u);

    KovarMemObject(u32 rackIndex, int modelType, QObject* parent, MMSArchiver* archive);

    [[nodiscard]] s32 createMMSMap(MMSArchiver& archive) override;
    [[nodiscard]] s32 setParam(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    [[nodiscard]] s32 setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context) override;
    // 0 (allowed), KLIB_E_FAIL (not connected) or kWorkgroupControlled.
    [[nodiscard]] s32 checkParamEnable(const MemAddrInfo& address, u32 context);
    // True when the write is locked.
    bool isParamChangeLocked(const MemAddrInfo& address, u32 context);
    [[nodiscard]] s32 getParamDefaultAlt(const MemAddrInfo& address, KVariant& out) override;
    [[nodiscard]] s32 exportData(u32 blockNumber, const QString& subTag, MMSFUNC::MBDFMMSFieldBlock& out) override;
    // The "Current" image of a project block (no option data) as the rack's own values, while the
    // rack is not connected; KLIB_E_FAIL otherwise.
    [[nodiscard]] s32 importData(MMSFUNC::MBDFMMSFieldBlock& block) override;
    u32 getNumExportDataBlock() override;

    static bool isDataCompatiModel(int modelType);

    u32 rackIndex() const { return m_rackIndex; }
    int modelType() const { return m_modelType; }

private:
    u32 m_rackIndex;
    int m_modelType;
};
