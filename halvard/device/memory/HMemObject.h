#pragma once
// The base of the rack families' memory objects: one accessor per root (subscriber 1), value
// operations routed to the accessor of the address's function, family rules in front of the
// memory write (subclasses), and the change scan turned into notifications by address text.
#include "device/memory/IMMSNotifier.h"
#include "device/memory/MemAddrInfo.h"

#include "KLIB/kvariant.h"

#include <QObject>
#include <QString>
#include <map>
#include <mutex>

class MMSAccessor;
class MMSArchiver;
class MemNotifier;

namespace MMSFUNC {
class MBDFMMSFieldBlock;
}

class HMemObject : public QObject, public IMMSNotifier {
    Q_OBJECT
public:
    HMemObject(QObject* parent, MMSArchiver* archive);
    ~HMemObject() override;

    // Always 0.
    s32 setMemNotifier(MemNotifier* notifier);

    [[nodiscard]] virtual s32 setParam(const MemAddrInfo& address, const KVariant& value, u32 context);
    [[nodiscard]] virtual s32 setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context);
    [[nodiscard]] virtual s32 importData(MMSFUNC::MBDFMMSFieldBlock& block);
    [[nodiscard]] virtual s32 exportData(u32 blockNumber, const QString& subTag, MMSFUNC::MBDFMMSFieldBlock& out);
    virtual u32 getNumExportDataBlock();
    [[nodiscard]] s32 mmsNotifyChanged(const char* root, const char* path, const u32* indices, u32 count,
                                       u32 subscriber) override;
    [[nodiscard]] virtual s32 getParamDefaultAlt(const MemAddrInfo& address, KVariant& out);
    [[nodiscard]] virtual s32 createMMSMap(MMSArchiver& archive);

    // The memory write itself, after the family's rules.
    [[nodiscard]] s32 setParamDirectMMS(const MemAddrInfo& address, const KVariant& value, u32 context);
    MMSAccessor* getMMS(const char* root);
    [[nodiscard]] s32 getParam(const MemAddrInfo& address, KVariant& out);
    [[nodiscard]] s32 getParamMin(const MemAddrInfo& address, KVariant& out);
    [[nodiscard]] s32 getParamMax(const MemAddrInfo& address, KVariant& out);
    [[nodiscard]] s32 getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative);
    [[nodiscard]] s32 getParamDefaultMMS(const MemAddrInfo& address, KVariant& out);
    [[nodiscard]] s32 checkDirty(const MemAddrInfo& address, u8* out, u32 subscriber);
    // Always 0.
    s32 removeMMSMap();

    MMSArchiver* archive() const { return m_archive; }

    // Binds one root for subscriber 1 with this object as change sink; null when the archive
    // lacks the root or no accessor could be made. The accessor map takes ownership.
    MMSAccessor* bindRoot(MMSArchiver& archive, const char* root);

public slots:
    // Runs every accessor's change scan, in root-name order, under the map's lock.
    void slotMemChanged();

private:
    MMSArchiver* m_archive;
    std::map<QString, MMSAccessor*> m_accessors;
    MemNotifier* m_notifier = nullptr;
    std::mutex m_mutex;
};
