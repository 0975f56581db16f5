#pragma once
// Access to one root of one field on behalf of one subscriber: values and limits, the root's
// export image, dirty checks, and the change scan that reports every parameter marked for the
// subscriber to a change sink. Results are the field's, passed through; KLIB_E_FAIL when the
// accessor has no field.
#include "device/memory/IMMSNotifier.h"

#include "KLIB/kvariant.h"
#include "MMS/mms_IField.h"

#include <QObject>
#include <map>
#include <string>

class MMSAccessor : public QObject {
    Q_OBJECT
public:
    static constexpr u32 kScanPathRoom = 256; // 255 characters of node path and a NUL
    static constexpr u32 kScanIndexRoom = 10;

    explicit MMSAccessor(QObject* parent);
    MMSAccessor(QObject* parent, MMS::IField* field, const char* root, u32 subscriber);

    // Whether a write in this context also marks the writer's own subscriber (a context
    // without an entry counts as on).
    // Each of these always answers 0.
    s32 setSlfTskOn(u32 context, u8 on);
    s32 setMemNotifier(IMMSNotifier* notifier);

    [[nodiscard]] s32 setPrm(const KVariant& value, const char* path, u32 pathLength, const u32* indices, u32 count,
                             u8 contextByte, u32 context);
    [[nodiscard]] s32 setPrmFast(const KVariant& value, const u32* fast, const u32* indices, u32 count, u8 contextByte,
                                 u32 context);
    // Reading by text leaves the dirty mark; reading by fast address clears it.
    [[nodiscard]] s32 getPrm(KVariant* out, u8* contextByte, const char* path, u32 pathLength, const u32* indices,
                             u32 count);
    [[nodiscard]] s32 getPrmFast(KVariant* out, u8* contextByte, const u32* fast, const u32* indices, u32 count);
    [[nodiscard]] s32 getPrmMin(KVariant* out, const char* path, u32 pathLength);
    [[nodiscard]] s32 getPrmMax(KVariant* out, const char* path, u32 pathLength);
    [[nodiscard]] s32 getPrmDef(KVariant* out, const char* path, u32 pathLength);
    [[nodiscard]] s32 getPrmNominal(KVariant* out, const char* path, u32 pathLength);
    [[nodiscard]] s32 getPrmMinFast(KVariant* out, const u32* fast, u32 count);
    [[nodiscard]] s32 getPrmMaxFast(KVariant* out, const u32* fast, u32 count);
    [[nodiscard]] s32 getPrmDefFast(KVariant* out, const u32* fast, u32 count);
    [[nodiscard]] s32 getPrmNominalFast(KVariant* out, const u32* fast, u32 count);
    [[nodiscard]] s32 cnvStrToFastAddr(u32* fast, u32* count, u32 capacity, const char* root, const char* path,
                                       u32 pathLength);
    [[nodiscard]] s32 getDescName(char* out);
    [[nodiscard]] s32 getDescVersion(char* out);
    [[nodiscard]] s32 getExportDataSize(u32* size);
    [[nodiscard]] s32 exportData(void* buffer, u32* size, u32 capacity);
    [[nodiscard]] s32 importData(const void* image, u32 size, u8 contextByte);
    // The same import written on behalf of the context's subscriber, marked as its setPrm would be
    // (kDeviceContext: the rack's own values, for the user side only).
    [[nodiscard]] s32 importDataAs(const void* image, u32 size, u8 contextByte, u32 context);
    [[nodiscard]] s32 checkDirty(u8* out, const char* path, u32 pathLength, const u32* indices, u32 count,
                                 u32 subscriber);

    [[nodiscard]] virtual s32 notifyChanged(const char* root, const char* path, const u32* indices, u32 count,
                                            u32 subscriber);

    u32 subscriber() const { return m_subscriber; }
    const std::string& rootName() const { return m_root; }
    MMS::IField* field() const { return m_field; }

public slots:
    // The change scan: every parameter of the root dirty for this subscriber goes to
    // notifyChanged, and its mark is cleared as it is reported.
    // Always 0.
    s32 update();

private:
    using TextAttribute = u32 (MMS::IField::*)(KVariant*, const char*, const char*, u32);
    using FastAttribute = u32 (MMS::IField::*)(KVariant*, const char*, const u32*, u32);

    [[nodiscard]] s32 attribute(TextAttribute read, KVariant* out, const char* path, u32 pathLength);
    [[nodiscard]] s32 attributeFast(FastAttribute read, KVariant* out, const u32* fast, u32 count);
    u8 includeOwn(u32 context) const;
    const char* root() const { return m_root.c_str(); }

    u32 m_subscriber = 0;
    std::map<u8, u8> m_includeOwn;
    std::string m_root;
    MMS::IField* m_field = nullptr;
    IMMSNotifier* m_notifier = nullptr;
};
