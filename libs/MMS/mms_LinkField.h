#pragma once
// The public object of a parameter memory with links: the field interface exactly as MMS::Field
// offers it (MMS::LockedField over the link core), plus the link operations. It owns the search
// tree the core's links hang from; the link operations take both locks, control first, and call
// the core. After each successful build the tree gains an entry for every root it does not hold
// yet. A root copied in over copyDstPrm keeps its links.
#include "MMS/mms_ILink.h"
#include "MMS/mms_LinkBase.h"
#include "MMS/mms_LockedField.h"

namespace MMS {

extern template class LockedField<LinkBase>;

class LinkField : public LockedField<LinkBase>, public ILink {
public:
    MMS_DECLARE_ALLOCATOR

    LinkField(IEventFlagTrigger* trigger, IEventFlagTrigger* linkTrigger, IMutex* mutex, ISharedMemory* nodes,
              ISharedMemory* values, ISharedMemory* lists);
    ~LinkField() override;
    LinkField(const LinkField&) = delete;
    LinkField& operator=(const LinkField&) = delete;

    [[nodiscard]] u32 finishBuild(u8 setDefaults) override;

    [[nodiscard]] u32 linkSubscribe(u32 subscribeId, u32 unused, bool raise) override;
    [[nodiscard]] u32 linkUnsubscribe(u32 subscribeId) override;
    [[nodiscard]] u32 linkHndlOpen(u32* handle) override;
    [[nodiscard]] u32 linkHndlClose(u32 handle) override;
    [[nodiscard]] u32 createLink(u32* linkId, const char* root, u32 handle, u8 markWriter, u32 subscribeId) override;
    [[nodiscard]] u32 deleteLink(const char* root, u32 linkId, u32 handle, u8 markWriter, u32 subscribeId) override;
    [[nodiscard]] u32 addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                                 u8 markWriter, u32 subscribeId) override;
    [[nodiscard]] u32 removeLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                                    u8 markWriter, u32 subscribeId) override;
    [[nodiscard]] u32 setLinkOnOff(const char* root, u32 linkId, u16 onOff, u32 handle, u8 markWriter,
                                   u32 subscribeId) override;
    [[nodiscard]] u32 getLinkOnOff(u16* onOff, const char* root, u32 linkId) override;
    [[nodiscard]] u32 setLinkType(const char* root, u32 linkId, u16 type, u32 handle, u8 markWriter,
                                  u32 subscribeId) override;
    [[nodiscard]] u32 getLinkType(u16* type, const char* root, u32 linkId) override;
    [[nodiscard]] u32 getNumOfLink(u32* count, const char* root) override;
    [[nodiscard]] u32 getNumOfLinkPrm(u32* count, const char* root, u32 linkId) override;
    [[nodiscard]] u32 cnvIndexToLinkID(u32* linkId, const char* root, u32 index) override;
    [[nodiscard]] u32 getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity, const char* root,
                                      u32 linkId, u32 index) override;
    [[nodiscard]] u32 isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength, const u32* ch,
                                    u32 depth, u8 clear, u32 subscribeId) override;
    [[nodiscard]] u32 isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch, u32 depth,
                                        u8 clear, u32 subscribeId) override;

private:
    // Constructed after the core, which keeps only its address; destroyed before the core.
    SearchTree m_searchTree;
};

} // namespace MMS
