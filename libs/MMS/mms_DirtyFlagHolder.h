#pragma once
// What a write carries down the tree to mark a bit for the subscribers concerned: every
// subscriber except the writer (unless markWriter) and those whose mode bits share a bit with the
// holder's subscribe mode.
#include "MMS/mms_DirtyFlagList.h"

namespace MMS {

class IDirtyFlagHolder {
public:
    virtual ~IDirtyFlagHolder() {}
    // The markers fail only for a holder built without a list (MMS_ERR_ARGUMENT), which the
    // root never passes down; a write does not stop for them, so their results may be ignored.
    virtual u32 set(u32 bit) = 0;
    virtual u32 setImportFlag(u32 bit) = 0;
    virtual u32 setImportSearcher(u32 bit) = 0;
};

class DirtyFlagHolder : public IDirtyFlagHolder {
public:
    DirtyFlagHolder(TaskItemList* list, u8 markWriter, u32 subscribeId);
    DirtyFlagHolder(TaskItemList* list, u32 subscribeMode, u8 markWriter, u32 subscribeId);
    ~DirtyFlagHolder() override {}

    // Both mode changes always answer 0.
    u32 changeSubscribeMode(u32 mask);
    u32 changeLocalFlagMode(u8 local); // 1: set also marks the root-local dirty area
    u32 set(u32 bit) override;
    u32 setImportFlag(u32 bit) override;
    u32 setImportSearcher(u32 bit) override;

private:
    TaskItemList* m_list;
    u32 m_subscribeMode;
    u8 m_markWriter;
    u32 m_subscribeId;
    u8 m_local;
};

} // namespace MMS
