#pragma once
// The memory core with parameter links. A link collection groups parameter elements of one root
// (node address plus one channel per level); when one member is written the same change reaches
// every other member, as an added difference for numbers and as a toggle for 0/1 switches. Each
// root has its own collections, identified by link id. Link subscribers have change flags of
// their own per collection and member, the link trigger wakes them, and a link handle reserves
// editing for one holder. A whole-root export carries the root's links behind the image; a
// whole-root import merges them back. Takes no lock: MMS::LinkField does.
//
// Propagation: the internal subscriber 0xFFFFFFFF sees every change made under another id; after
// each write its marks are drained and each changed member's difference is applied to the other
// members of its collection. Members are written under 0xFFFFFFFF and read back with clearing,
// so a change travels one hop.
#include "MMS/mms_Base.h"
#include "MMS/mms_DirtyFlagList.h"
#include "MMS/mms_LinkTypes.h"
#include "MMS/mms_RootLinkList.h"
#include "MMS/mms_SearchTree.h"

namespace MMS {

// A link area being imported: its collection records and how to read them.
struct T_LINK_AREA {
    const u8* records;
    u32 length;
    u32 dimension;   // address capacity of the member records
    u8 sameSchema;   // the image's schema digest is the root's
    u8 swap;         // the records are in the other byte order
    const u8* image; // the export image in front, for rebuilding addresses
    u32 imageLength;
};

class LinkBase : public Base {
public:
    MMS_DECLARE_ALLOCATOR

    static constexpr u32 LINK_SUBSCRIBER = 0xFFFFFFFF;

    LinkBase(IEventFlagTrigger* trigger, IEventFlagTrigger* linkTrigger, ISharedMemory* nodes, ISharedMemory* values,
             ISharedMemory* lists, SearchTree* tree);
    ~LinkBase() override;

    // Field operations that carry links.
    [[nodiscard]] u32 createRoot(const char* root, const char* topName, u32 collections, u32 parameters,
                                 u32 stringSize) override;
    [[nodiscard]] u32 addRoot(const char* root, const sharedRootInfo& info) override;
    [[nodiscard]] u32 jointRoot(const char* root, const sharedRootInfo& info, u8 mode) override;
    [[nodiscard]] u32 destroyRoot(const char* root) override;
    [[nodiscard]] u32 importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                     const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                                     u32 subscribeId, const ISetChecker* checker) override;
    [[nodiscard]] u32 importData(void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                 const char* text, u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter,
                                 u8 options, u32 subscribeId, const ISetChecker* checker) override;
    [[nodiscard]] u32 setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n,
                                 u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId,
                                 const ISetChecker* checker) override;
    [[nodiscard]] u32 setPrm(const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                             u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId,
                             const ISetChecker* checker) override;
    [[nodiscard]] u32 setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom,
                                      const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode,
                                      u32 subscribeId, const ISetChecker* checker) override;
    [[nodiscard]] u32 setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len,
                                  const u32* chFrom, const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter,
                                  u16 limitMode, u32 subscribeId, const ISetChecker* checker) override;
    [[nodiscard]] u32 getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n,
                                            u8 wholeArray) override;
    [[nodiscard]] u32 getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray) override;
    [[nodiscard]] u32 exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr,
                                     const u32* ch, u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId,
                                     u8 clearImportMarks, u8* origin) override;
    [[nodiscard]] u32 exportData(void* buf, u32* written, u32 size, const char* root, const char* text, u32 len,
                                 const u32* ch, u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId,
                                 u8 clearImportMarks, u8* origin) override;

    // Link operations (guards: ready; open handle; edit permitted; see the definitions).
    [[nodiscard]] virtual u32 linkSubscribe(u32 subscribeId, u32 unused, bool raise);
    [[nodiscard]] virtual u32 linkUnsubscribe(u32 subscribeId);
    [[nodiscard]] virtual u32 linkHndlOpen(u32* handle);
    [[nodiscard]] virtual u32 linkHndlClose(u32 handle);
    [[nodiscard]] virtual u32 createLink(u32* linkId, const char* root, u32 handle, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 deleteLink(const char* root, u32 linkId, u32 handle, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 getNumOfLink(u32* count, const char* root);
    [[nodiscard]] virtual u32 cnvIndexToLinkID(u32* linkId, const char* root, u32 index);
    [[nodiscard]] virtual u32 setLinkOnOff(const char* root, u32 linkId, u16 onOff, u32 handle, u8 markWriter,
                                           u32 subscribeId);
    [[nodiscard]] virtual u32 getLinkOnOff(u16* onOff, const char* root, u32 linkId);
    [[nodiscard]] virtual u32 setLinkType(const char* root, u32 linkId, u16 type, u32 handle, u8 markWriter,
                                          u32 subscribeId);
    [[nodiscard]] virtual u32 getLinkType(u16* type, const char* root, u32 linkId);
    [[nodiscard]] virtual u32 addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth,
                                         u32 handle, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 removeLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth,
                                            u32 handle, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 getNumOfLinkPrm(u32* count, const char* root, u32 linkId);
    [[nodiscard]] virtual u32 getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity,
                                              const char* root, u32 linkId, u32 index);
    [[nodiscard]] virtual u32 isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength,
                                            const u32* ch, u32 depth, u8 clear, u32 subscribeId);
    [[nodiscard]] virtual u32 isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch,
                                                u32 depth, u8 clear, u32 subscribeId);

    // Deletes every link of every root (by root index).
    [[nodiscard]] virtual u32 clearAllLink();

protected:
    [[nodiscard]] virtual u32 _importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                              const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter,
                                              u8 options, u32 subscribeId, const ISetChecker* checker);
    [[nodiscard]] virtual u32 _getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n,
                                                     u8 wholeArray);
    [[nodiscard]] virtual u32 _exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr,
                                              const u32* ch, u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder,
                                              u32 subscribeId, u8 clearImportMarks, u8* origin);
    [[nodiscard]] virtual u32 _setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch,
                                          u32 n, u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId,
                                          const ISetChecker* checker);
    [[nodiscard]] virtual u32 _setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr,
                                               const u32* chFrom, const u32* chTo, u32 n, u8 origin, u8 repeat,
                                               u8 markWriter, u16 limitMode, u32 subscribeId,
                                               const ISetChecker* checker);
    [[nodiscard]] virtual u32 _setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len,
                                           const u32* chFrom, const u32* chTo, u32 n, u8 origin, u8 repeat,
                                           u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker);
    [[nodiscard]] virtual u32 _linkSubscribe(u32 subscribeId, u32 unused, bool raise);
    [[nodiscard]] virtual u32 _linkUnsubscribe(u32 subscribeId);
    [[nodiscard]] virtual u32 _linkHndlOpen(u32* handle);
    [[nodiscard]] virtual u32 _linkHndlClose(u32 handle);
    [[nodiscard]] virtual u32 _createLink(u32* linkId, const char* root, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 _createLinkFixedLinkID(const char* root, u32 linkId, u8 markWriter, u32 subscribeId);
    // Always MMS_OK.
    virtual u32 initLinkCollectionDirty(u8* flags, u8 markWriter, u32 subscribeId);
    // Both fail only for a flag number beyond a slot's bits; every caller passes a fixed one.
    virtual u32 setLinkCollectionDirty(u8* flags, u32 flag, u8 markWriter, u32 subscribeId);
    virtual u32 setLinkItemDirty(u8* flags, u32 flag, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 _deleteLink(const char* root, u32 linkId, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 _getNumOfLink(u32* count, const char* root);
    [[nodiscard]] virtual u32 _cnvIndexToLinkID(u32* linkId, const char* root, u32 index);
    [[nodiscard]] virtual u32 _setLinkOnOff(const char* root, u32 linkId, u16 onOff, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 _getLinkOnOff(u16* onOff, const char* root, u32 linkId);
    [[nodiscard]] virtual u32 _setLinkType(const char* root, u32 linkId, u16 type, u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 _getLinkType(u16* type, const char* root, u32 linkId);
    [[nodiscard]] virtual u32 _addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth,
                                          u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 _removeLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth,
                                             u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 _getNumOfLinkPrm(u32* count, const char* root, u32 linkId);
    [[nodiscard]] virtual u32 _getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity,
                                               const char* root, u32 linkId, u32 index);
    [[nodiscard]] virtual u32 _isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength,
                                             const u32* ch, u32 depth, u8 clear, u32 subscribeId);
    [[nodiscard]] virtual u32 _isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch,
                                                 u32 depth, u8 clear, u32 subscribeId);
    [[nodiscard]] virtual u32 _importLinkData(const u8* image, u32 length, const char* root, u8 markWriter,
                                              u32 subscribeId);
    [[nodiscard]] virtual u32 _getExportLinkDataSize(u32* size, const char* root);
    [[nodiscard]] virtual u32 _exportLinkData(u8* buffer, u32* length, u32 capacity, const char* root, u8 byteOrder);
    // Always MMS_OK.
    virtual u32 clearRootLink(const char* root);
    [[nodiscard]] virtual u32 initSubscribeDirtyMemory(u32 slot, u8 set);
    [[nodiscard]] virtual u32 extendDirtyMemory(u32 slots);
    [[nodiscard]] virtual u32 localSizeCheck(u32 size, u32 bits);

    // The link area of an image. areaForeign: the area is in the other byte order even when the
    // image's header no longer says so (the core's import turns the header in place).
    [[nodiscard]] virtual u32 importLinkData(const u8* image, u32 length, const char* root, u8 markWriter,
                                             u32 subscribeId, u8 areaForeign);
    [[nodiscard]] virtual u32 importLinkHeaderCheck(T_LINK_AREA* area, const u8* image, u32 length, const char* root,
                                                    u8 areaForeign);
    // 0 same link id, 1 the existing collection comes first, 2 the imported record; 3 neither left.
    virtual u32 getProcessStatus(const T_LINK_COLLECTION* existing, const T_LINK_COLLECTION* imported);
    [[nodiscard]] virtual u32 isSameParamterInfo(u8* fits, const T_LINK_COLLECTION* collection, const T_LINK_AREA& area,
                                                 const u8* items, u32 itemsLength, const char* root);
    [[nodiscard]] virtual u32 importCollectionData(const T_LINK_COLLECTION& record, const T_LINK_AREA& area,
                                                   const u8* items, u32 itemsLength, const char* root, u8 markWriter,
                                                   u32 subscribeId);
    // 0 same address, 1 the member comes first (or no record), 2 the record (or no member); 3 neither.
    virtual u32 getItemStatus(const T_LINK_ITEM* member, const T_LINK_ITEM* record);
    [[nodiscard]] virtual u32 sameCollectionData(T_LINK_COLLECTION* collection, const T_LINK_AREA& area,
                                                 const u8* items, u32 itemsLength, const char* root, u8 markWriter,
                                                 u32 subscribeId);
    [[nodiscard]] virtual u32 importLinkItem(T_LINK_COLLECTION* collection, const char* root, const T_LINK_ITEM& record,
                                             u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 importLinkItemRebuildAddr(T_LINK_COLLECTION* collection, const char* root,
                                                        const T_LINK_ITEM& record, const T_LINK_AREA& area,
                                                        u8 markWriter, u32 subscribeId);
    [[nodiscard]] virtual u32 rebuildNewAddress(T_LINK_ITEM* rebuilt, const char* root, const T_LINK_ITEM& record,
                                                const u8* image, u32 length);
    [[nodiscard]] virtual u32 getLinkDataSize(u32* size, const char* root);
    [[nodiscard]] virtual u32 exportLinkData(u8* buffer, const char* root, u32 size, u8 byteOrder);
    [[nodiscard]] virtual u32 getNewLinkID(u32* linkId, const char* root);
    [[nodiscard]] virtual u32 removeLinkCollection(const char* root, T_LINK_LIST* record);
    [[nodiscard]] virtual u32 setLinkCptInfo(T_LINK_COLLECTION* collection, u32 type, const KVariant& minimum,
                                             const KVariant& maximum, const KVariant& step);
    [[nodiscard]] virtual u32 createLinkItem(T_LINK_COLLECTION* collection, const char* root, const u32* addr,
                                             const u32* ch, u32 depth, LinkInfoPrivate remembered, u8 markWriter,
                                             u32 subscribeId);
    [[nodiscard]] virtual u32 execChangedPrmLink(const char* root, u8 origin, u8 markWriter, u16 limitMode,
                                                 u32 subscribeId);
    [[nodiscard]] virtual u32 execParameterLink(const char* root, const u32* addr, const u32* ch, u32 depth, u8 origin,
                                                u8 markWriter, u16 limitMode, u32 subscribeId);
    [[nodiscard]] virtual u32 setLinkPrmSub(T_LINK_COLLECTION* collection, T_LINK_ITEM* member, const KVariant& value,
                                            const char* root, u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId);
    [[nodiscard]] virtual u32 getNewValue(LinkInfoPrivate* result, const T_LINK_COLLECTION* collection,
                                          LinkInfoPrivate difference, LinkInfoPrivate remembered);
    [[nodiscard]] virtual u32 cnvStrFromFastLink1(u32* code, const char* name, u32 length);
    [[nodiscard]] virtual u32 cnvStrFromFastLink2(u32* code, const char* name, u32 length);
    [[nodiscard]] virtual u32 cnvStrFromFastLink3(u32* code, const char* name, u32 length);
    [[nodiscard]] virtual u32 isLinkChangedOptions(u8* changed, T_LINK_COLLECTION* collection, u32 slot,
                                                   const u32* linkAddr, const u32* ch, u32 depth, u8 clear);
    [[nodiscard]] virtual u32 isChangedItemOptions(u8* changed, T_LINK_COLLECTION* collection, u32 slot,
                                                   const u32* linkAddr, const u32* ch, u32 depth, u8 clear);
    [[nodiscard]] virtual u32 isChangedCollection(u8* changed, T_LINK_COLLECTION* collection, u32 slot, u32 flag,
                                                  u8 clear);
    [[nodiscard]] virtual u32 isChangedParameter(u8* changed, T_LINK_ITEM* member, u32 slot, u32 flag, u8 clear);
    virtual bool isChildCollectionDirty(const T_LINK_COLLECTION* collection, u32 slot);
    virtual bool isChildPrmDirty(const T_LINK_COLLECTION* collection, u32 slot);
    // <0, 0, >0: depth first, then node index and channel level by level.
    virtual int addressCompare(const T_LINK_ITEM& member, const u32* addr, const u32* ch, u32 depth);
    virtual bool isBaseStatus();
    virtual bool isLinkOpen();
    [[nodiscard]] virtual u32 isBuildLink(u32 handle);
    [[nodiscard]] virtual u32 isEditLink(u32 handle);
    // The collection of a switch or type change: it must exist and have members.
    [[nodiscard]] virtual u32 isLinkOnOffCheck(T_LINK_COLLECTION** collection, const char* root, u32 linkId);
    [[nodiscard]] virtual u32 reallocDirtyMemory(u32 collectionSize, u32 itemSize);
    virtual u32 getCollectionDirtyBitSize();
    virtual u32 getItemDirtyBitSize();
    // The member-entry list of a parameter node; MMS_ERR_ARGUMENT unless the slot is a parameter's.
    [[nodiscard]] virtual u32 getSearchTreeList(T_LINK_TREE_LIST** head, const char* root, const u32* addr, u32 depth);
    virtual T_LINK_TREE_LIST* srchChannelAddr(T_LINK_TREE_LIST* head, const u32* ch, u32 depth);
    virtual T_LINK_LIST* srchLinkIDList(const char* root);
    virtual T_LINK_LIST* srchLinkCollection(const char* root, u32 linkId);
    virtual T_LINK_LIST* srchLinkCollection(T_LINK_LIST* head, u32 linkId);
    virtual T_LINK_ITEM* srchLinkItem(T_LINK_COLLECTION* collection, const u32* addr, const u32* ch, u32 depth);
    [[nodiscard]] virtual u32 sendEventTriggerLocal(u8 markWriter, u32 subscribeId);

    // The root's registered name (the first root for null) into a 24-byte buffer; null when the
    // field has no such root.
    const char* resolveRoot(const char* root, char* name);
    // The slot of a link subscriber, or -1.
    s64 findSlot(u32 subscribeId) const;
    // Whether slot s is marked by markWriter and subscribeId.
    bool isMarkedSlot(u32 slot, u8 markWriter, u32 subscribeId) const;
    // Unlinks the element's member entry from its node and frees it; the member stays.
    [[nodiscard]] u32 unlinkEntry(const char* root, const u32* addr, const u32* ch, u32 depth,
                                  T_LINK_COLLECTION** collection);
    void releaseCollection(T_LINK_COLLECTION* collection);
    void resetEmptyCollection(T_LINK_COLLECTION* collection);
    // Reads the parameter of an element and fills kind, range and step into the probe.
    [[nodiscard]] u32 readParameterInfo(T_LINK_COLLECTION* probe, const char* root, const u32* addr, u32 depth);
    // Same value kind, minimum, maximum and step (floats compared as ordered values).
    static bool sameCptInfo(const T_LINK_COLLECTION& a, const T_LINK_COLLECTION& b);
    LinkInfoPrivate toLinkValue(const T_LINK_COLLECTION* collection, const KVariant& value) const;
    KVariant fromLinkValue(const T_LINK_COLLECTION* collection, LinkInfoPrivate value) const;

    IEventFlagTrigger* m_linkTrigger;
    SearchTree* m_searchTree;
    RootLinkList* m_rootLinkList;
    u32 m_linkHandle;
    SharedMemWrapper* m_wrapper;
    TaskItemList m_linkTaskList;
    u32* m_subscribeSlots;
    u32 m_slotCount;
    u32 m_collectionFlagSize;
    u32 m_itemFlagSize;
};

} // namespace MMS
