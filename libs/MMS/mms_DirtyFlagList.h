#pragma once
// The subscribers of one root, each with its own ring of dirty areas, an import-flag area and an
// import-searcher area. Every reference inside the list is an offset from the list origin, so the
// list could live in memory that several processes map at different addresses; its memory comes
// from the root's list wrapper, except the root-local dirty area (ordinary heap).
#include "MMS/mms_SharedMemWrapper.h"
#include "MMS/mms_Types.h"

namespace MMS {

class TaskItemList {
public:
    struct _T_APP_INFO {
        s64 previous;
        s64 next;
        s64 ring; // ringLength dirty areas, back to back
        u32 ringLength;
        u32 reserved;
        s64 settingArea; // the ring entry that marking writes into
        s64 gettingArea; // the ring entry that reads, walks and exports use
        s64 taskRecord;  // a T_TASK_ITEM in the task chain
        u32 modeBits;
        u16 referenceCount;
        u16 reserved2;
        s64 importFlagArea;
        s64 importSearcherArea;
    };

    // Names one area of a subscriber record.
    class IFlagSelector {
    public:
        virtual s64 get(const _T_APP_INFO* record) const = 0;
        virtual ~IFlagSelector() {}
    };
    class ImportFlagSelector : public IFlagSelector {
    public:
        s64 get(const _T_APP_INFO* record) const override { return record->importFlagArea; }
    };
    class ImportSearcherSelector : public IFlagSelector {
    public:
        s64 get(const _T_APP_INFO* record) const override { return record->importSearcherArea; }
    };
    class SettingAreaSelector : public IFlagSelector {
    public:
        s64 get(const _T_APP_INFO* record) const override { return record->settingArea; }
    };

    TaskItemList();
    virtual ~TaskItemList();
    TaskItemList(const TaskItemList&) = delete;
    TaskItemList& operator=(const TaskItemList&) = delete;

    [[nodiscard]] u32 createMemoryArea(SharedMemWrapper* wrapper);
    [[nodiscard]] u32 joint(const s64* origin);
    [[nodiscard]] u32 clear(SharedMemWrapper* wrapper);
    // Frees the placeholder area; always 0.
    u32 deleteDummyMemory();
    [[nodiscard]] u32 setDirtySize(u32 bytes);
    [[nodiscard]] u32 setImportFlagSize(u32 bytes);
    // Frees the local dirty area and forgets both area sizes (a failed layout sets them again).
    u32 resetAreaSizes();

    [[nodiscard]] u32 append(SharedMemWrapper* wrapper, u32 mode, u32 id, u32 ringLength);
    [[nodiscard]] u32 appendItem(SharedMemWrapper* wrapper, u32 mode, u32 id, u32 ringLength);
    // Forget a subscriber (none by that id is no fault); always 0, so callers need not look.
    u32 erase(SharedMemWrapper* wrapper, u32 id);
    u32 eraseItem(SharedMemWrapper* wrapper, u32 id);

    [[nodiscard]] u32 exchangeSettingDirtyArea(u32 id);
    [[nodiscard]] u32 exchangeGettingDirtyArea(u32 id);
    [[nodiscard]] u32 exchangeDirtyArea(s64* entry, s64 ring, u32 ringLength);
    [[nodiscard]] u32 setDirtyFlag(u32 id);   // first ring entry all set
    [[nodiscard]] u32 resetDirtyFlag(u32 id); // first ring entry all clear

    // The markers below always answer 0.
    // Marks bit for every subscriber except the writer (unless markWriter) and those whose mode
    // bits share a bit with subscribeMode; local also marks the root-local dirty area.
    u32 setDirtyFlag(u32 subscribeMode, u32 bit, u32 subscribeId, u8 markWriter, u8 local);
    u32 setImportFlag(u32 subscribeMode, u32 bit, u32 subscribeId, u8 markWriter);
    u32 setImportSearcher(u32 subscribeMode, u32 bit, u32 subscribeId, u8 markWriter);

    _T_APP_INFO* find(u32 id) const;
    _T_APP_INFO* front() const;
    u64 getFrontTaskItem() const;
    u8* getTaskDirtyMem(u32 id) const;
    u8* getTaskSettingMem(u32 id) const;
    u8* getTaskImportFlagMem(u32 id) const;
    u8* getTaskImportSearcherMem(u32 id) const;
    u8* getTaskFlag(u32 id, const IFlagSelector& selector) const;
    u16 getReferenceCount(u32 id) const;
    s64* getListOrigin() const { return m_origin; }
    u32 getDirtyMemSize() const { return m_dirtySize; }
    u32 getImportFlagMemSize() const { return m_importFlagSize; }
    u8* getDummyMemory() const { return m_localDirty; }
    u8* getAbsolute(s64 relative) const;
    s64 getRelative(const void* pointer) const;
    [[nodiscard]] u32 getTransactionDirty(u8* out, u32 id) const;

private:
    void markAll(u32 subscribeMode, u32 bit, u32 subscribeId, u8 markWriter, const IFlagSelector& selector);
    void removeAppInfo(SharedMemWrapper* wrapper, _T_APP_INFO* record);

    u8 m_ownsOrigin;
    s64* m_origin;
    u32 m_dirtySize;
    u32 m_importFlagSize;
    u8* m_localDirty;
};

} // namespace MMS
