#pragma once
// An inner node of a root's tree: a named collection of array size 1..65535 with parameters and
// child collections. A collection lays out the memory of its subtree (values, dirty bits, import
// flags, serial numbers, tags, node numbers), converts addresses, and carries every value, walk,
// export and import operation down to the addressed node, keeping the collection-level dirty and
// import bits consistent on the way back. It takes no lock: the root's caller holds them.
//
// Per-call pointers and numbers are those of the element that holds this collection (for the top
// collection: the start of the root's areas); each collection adds the offsets of its own element.
#include "KLIB/kvariant.h"
#include "KLIB/kvariantarray.h"
#include "MMS/mms_Allocator.h"
#include "MMS/mms_DirtyFlagHolder.h"
#include "MMS/mms_ExportTags.h"
#include "MMS/mms_ISetChecker.h"
#include "MMS/mms_NodeItemList.h"
#include "MMS/mms_Parameter.h"
#include "MMS/mms_Plugin.h"
#include "MMS/mms_PrmAttrib.h"
#include "MMS/mms_SetOrderNotifyWrapper.h"
#include "MMS/mms_StringMemoryFactory.h"
#include "MMS/mms_sharedRootInfo.h"

namespace MMS {

class alignas(8) Collection {
public:
    MMS_DECLARE_ALLOCATOR

    // *result 0, or MMS_ERR_MISSING for a name not of 1..23 characters or an array size not 1..65535.
    Collection(u32* result, const char* name, u32 arraySize);
    ~Collection() {}
    // The releases always answer 0.
    u32 release();                               // frees the subtree's nodes singly
    u32 releaseItems(SharedMemWrapper* wrapper); // frees the child lists of the subtree
    // Frees child lists and singly allocated nodes of the whole subtree, this one included.
    u32 releaseNodeTree(SharedMemWrapper* wrapper);
    // This subtree is a byte copy of original made at another address: gives every child list
    // of the copy its own array. A list that cannot get one is left empty (the first failure
    // is returned), so the copy can always be released.
    [[nodiscard]] u32 relocateChildLists(SharedMemWrapper* wrapper, const Collection& original);

    // ---- building (mms_Collection.cpp)
    [[nodiscard]] u32 addCollection(u32* index, SharedMemWrapper* wrapper, Collection* child);
    [[nodiscard]] u32 addPrm(u32* index, SharedMemWrapper* wrapper, Parameter* child);
    [[nodiscard]] u32 addCollection(u32* index, SharedMemWrapper* wrapper, Collection* child,
                                    const T_FAST_ADDRESS* addr, u32 level);
    [[nodiscard]] u32 addPrm(u32* index, SharedMemWrapper* wrapper, Parameter* child, const T_FAST_ADDRESS* addr,
                             u32 level);
    [[nodiscard]] u32 delCollection(const T_FAST_ADDRESS* addr, u32 level);
    [[nodiscard]] u32 delPrm(const T_FAST_ADDRESS* addr, u32 level);
    [[nodiscard]] u32 duplicateNodeNameCheck(const char* name) const;
    u32 getDepth() const;
    [[nodiscard]] u32 setMemAddrInfo(u32* outData, u32* outDirty, u32* outImport, u32* outSerial, u32* outTag,
                                     u32* outScalar, u32 dataOffset, u32 dirtyOffset, u32 importOffset,
                                     u32 serialOffset, u32 tagOffset, u32 scalarOffset);
    [[nodiscard]] u32 getCollNodeNum(u32* collections, u32* parameters, u32 number, u32 unused, u8 record);
    // Writes the tags of the subtree; tagBase is the parent's tag subtree (the area at level 0).
    [[nodiscard]] u32 setImportTags(u8* tagBase, u32 level) const;
    [[nodiscard]] u32 setCollectionTagInfo(u8* tagBase) const;

    // ---- addresses (mms_CollectionAddress.cpp)
    [[nodiscard]] u32 searchedChildNode(u8* kind, u32* index, u32 childNumber) const;
    [[nodiscard]] u32 searchedChildNode(u8* kind, u32* index, const char* name, u32 length) const;
    [[nodiscard]] u32 cnvStrToFastAddr(u32* index, u32* depth, u32 capacity, const char* path, u32 length) const;
    [[nodiscard]] u32 stringAddressReader(u8* kind, u32* index, const char** rest, u32* restLength, const char* path,
                                          u32 length) const;
    [[nodiscard]] u32 cnvFastToStrAddr(char* text, u32 capacity, const T_FAST_ADDRESS* addr, u32 level,
                                       u8 leadingSlash) const;
    [[nodiscard]] u32 getStrAddrSize(u32* size, const T_FAST_ADDRESS* addr, u32 level, u8 leadingSlash) const;
    [[nodiscard]] u32 cnvFastToScalarAddr(u32* out, u32 base, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 cnvScalarToFastAddr(u32* index, u32* depth, u32 capacity, u32 scalar, u32 level) const;
    u32 isScalarRange(u32 number) const;
    [[nodiscard]] u32 findScalarAddr(u32* position, u8 list, u32 number) const;
    [[nodiscard]] u32 findPrmIndex(u32* position, u8 list, u32 serial) const;
    [[nodiscard]] u32 cnvPrmIndexToFastAddr(u32* index, u32* channel, u32* depth, u32 capacity, u32 serial,
                                            u32 level) const;
    u32 isPrmIndexRange(u32 serial) const;
    [[nodiscard]] u32 isChannelSize(u32 channel, u32 level) const;
    [[nodiscard]] static u32 addChildMem(u32* value, u64 add);

    // ---- node queries (mms_CollectionQuery.cpp)
    [[nodiscard]] u32 getNumOfChildNodes(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getNodeName(char* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getChildNodeName(char* out, const T_FAST_ADDRESS* addr, u32 level, u32 child) const;
    [[nodiscard]] u32 getNodeArraySize(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getNodeCategory(u8* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getNodePrmNum(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getNodeDirtyBitNum(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getNodeDataSize(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getPrmAttrib(T_PRM_ATTRIB* out, const T_FAST_ADDRESS* addr, u32 level,
                                   const StringMemoryFactory* pool) const;
    // Single attributes of the parameter an address ends at: MMS_ERR_ARGUMENT for a null output,
    // MMS_ERR_NO_NODE for an address that ends at a collection or runs past the children, MMS_ERR_MISSING
    // for a missing node; otherwise the parameter's answer.
    [[nodiscard]] u32 getPrmType(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getPrmMin(KVariant* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getPrmMax(KVariant* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getPrmDef(KVariant* out, const T_FAST_ADDRESS* addr, u32 level,
                                const StringMemoryFactory* pool) const;
    [[nodiscard]] u32 getPrmStep(KVariant* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getPrmNominal(KVariant* out, const T_FAST_ADDRESS* addr, u32 level,
                                    const StringMemoryFactory* pool) const;
    [[nodiscard]] u32 getPrmUnitSize(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getPrmUnit(char* out, const T_FAST_ADDRESS* addr, u32 level,
                                 const StringMemoryFactory* pool) const;
    [[nodiscard]] u32 getPrmScaling(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    [[nodiscard]] u32 getPrmKind(u32* out, const T_FAST_ADDRESS* addr, u32 level) const;
    // The parameter an address ends at; MMS_ERR_NO_NODE when it ends at a collection or runs past the
    // children, MMS_ERR_MISSING for a missing node.
    [[nodiscard]] u32 findParameter(const Parameter** out, const T_FAST_ADDRESS* addr, u32 level) const;
    // The node an address ends at: a collection or a parameter.
    [[nodiscard]] u32 findNode(const Collection** collection, const Parameter** parameter, const T_FAST_ADDRESS* addr,
                               u32 level) const;

    // ---- plugins and sharing (mms_CollectionPlugin.cpp)
    [[nodiscard]] u32 appendPlugin(ILinkPlugin* plugin, const T_FAST_ADDRESS* addr, u32 level, ProcessOption* slots,
                                   StringMemoryFactory* pool);
    [[nodiscard]] u32 removePlugin(const T_FAST_ADDRESS* addr, u32 level, ProcessOption* slots);
    [[nodiscard]] u32 getPlugin(ILinkPlugin** out, const T_FAST_ADDRESS* addr, u32 level, ProcessOption* slots) const;
    // The slot (and collection) an address ends at; MMS_ERR_NO_NODE when it names a parameter.
    [[nodiscard]] u32 findPluginSlot(ProcessOption** slot, Collection** target, const T_FAST_ADDRESS* addr, u32 level,
                                     ProcessOption* slots);
    [[nodiscard]] u32 getOffsetPlugin(u8** data, u8** originBytes, u32* dirtyBase, u32* serialBase, u32 element,
                                      const MMS_PLUGIN_STRUCT* context) const;
    [[nodiscard]] u32 shareRoot(sharedRootInfo* info, const T_FAST_ADDRESS* addr, u32 level);
    [[nodiscard]] u32 shareRoot(sharedRootInfo* info);

    // ---- values (mms_CollectionValues.cpp)
    [[nodiscard]] u32 setPrm(u8* hasPlugin, KVariant* previous, const KVariant& value, const T_FAST_ADDRESS* addr,
                             u32 level, u8 origin, u16 limitMode, const ISetChecker* checker, u8* data,
                             IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, ProcessOption* slots,
                             SetOrderNotifyWrapper* notifier, u32 serialBase);
    [[nodiscard]] u32 setPrmLocal(u8* hasPlugin, KVariant* previous, const KVariant& value, const T_FAST_ADDRESS* addr,
                                  u32 level, u8 origin, u16 limitMode, const ISetChecker* checker, u8* data,
                                  IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, ProcessOption* slots,
                                  SetOrderNotifyWrapper* notifier, u32 serialBase);
    [[nodiscard]] u32 setPrmArray(u8* hasPlugin, u32* cursor, KVariantArray* previous, const KVariantArray& values,
                                  const T_FAST_ADDRESS* addr, const u32* lastChannels, u32 level, u8 origin,
                                  u8 sameValue, u16 limitMode, const ISetChecker* checker, u8* data,
                                  IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, ProcessOption* slots,
                                  SetOrderNotifyWrapper* notifier, u32 serialBase);
    [[nodiscard]] u32 checkPrm(KVariant* value, const T_FAST_ADDRESS* addr, u32 level, u16 limitMode) const;
    [[nodiscard]] u32 getPrm(KVariant* value, u8* origin, const T_FAST_ADDRESS* addr, u32 level, u8 clear,
                             const u8* data, u8* dirtyArea, u32 dirtyBase, const u8* originBytes) const;
    [[nodiscard]] u32 getPrmArray(u32* cursor, KVariantArray* values, u8* origins, const T_FAST_ADDRESS* addr,
                                  const u32* lastChannels, u32 level, u8 clear, const u8* data, u8* dirtyArea,
                                  u32 dirtyBase, const u8* originBytes) const;
    [[nodiscard]] u32 isChanged(u8* out, const T_FAST_ADDRESS* addr, u32 level, u8 clear, u8* dirtyArea,
                                u32 dirtyBase) const;
    [[nodiscard]] static u32 isChanged(u8* out, u8* dirtyArea, u32 bit, u32 count);
    u32 isChildDirty(const u8* dirtyArea, u32 dirtyBase, u32 level) const;
    u32 getChangedPrm(const u8* dirtyArea, u32 dirtyBase, const T_ADDR_INFO& info, u32 level) const;

    // ---- walks (mms_CollectionWalks.cpp)
    [[nodiscard]] u32 getChangedPrmAddr(u32* index, u32* channel, u32* depth, u32 capacity,
                                        const T_FAST_ADDRESS* cursor, u32 level, u8 clear, u8* dirtyArea,
                                        u32 dirtyBase) const;
    // Channels of the parameter the address names; a null channel vector starts at the first
    // combination, a given one continues after it.
    [[nodiscard]] u32 getChangedPrmCh(u32* channel, u32* depth, u32 capacity, const T_FAST_ADDRESS* addr, u32 level,
                                      u8 clear, u8* dirtyArea, u32 dirtyBase) const;
    [[nodiscard]] u32 isImported(u8* out, const T_FAST_ADDRESS* addr, u32 level, u8 clear, u8* searcherArea,
                                 u8* flagArea, u32 importBase) const;
    u32 getChildImportFlag(const u8* searcherArea, const u8* flagArea, u32 importBase, u32 level) const;
    [[nodiscard]] u32 getImportedCollectionAddr(u32* index, u32* channel, u32* depth, u32 capacity,
                                                const T_FAST_ADDRESS* cursor, u32 level, u8 clear, u8* searcherArea,
                                                u8* flagArea, u32 importBase) const;

    // ---- export (mms_CollectionExport.cpp)
    [[nodiscard]] u32 getExportDataSize(u32* out, const T_FAST_ADDRESS* addr, u32 level, u8 wholeArray) const;
    u32 getExportDataSize(u32 level, u8 wholeArray) const;
    u32 getDataSize(u32 level, u8 wholeArray) const;
    u32 getNodeArraySize(u32 level) const;
    [[nodiscard]] u32 exportData(u8* out, u32* tagBytes, u32* dataBytes, u8* origin, u32 length,
                                 const T_FAST_ADDRESS* addr, u32 level, u8 wholeArray, u8 clearDirty, u8 clearImport,
                                 u8 byteOrder, const u8* data, u8* dirtyArea, u32 dirtyBase, u8* searcherArea,
                                 u8* flagArea, u32 importBase, const u8* originBytes, const u8* tagBase) const;
    [[nodiscard]] u32 exportDataLocal(u8* out, u32* tagBytes, u32* dataBytes, u8* origin, u32 length,
                                      const T_FAST_ADDRESS* addr, u32 level, u8 wholeArray, u8 clearDirty,
                                      u8 clearImport, u8 byteOrder, const u8* data, u8* dirtyArea, u32 dirtyBase,
                                      u8* searcherArea, u8* flagArea, u32 importBase, const u8* originBytes,
                                      const u8* tagBase) const;

    // ---- import and defaults (mms_CollectionImport.cpp, mms_CollectionDefaults.cpp)
    // imageTags/imageData: the image's tag and data blocks in host order, with their lengths.
    // The import walk answers the flag word, or MMS_ERR_ARGUMENT for a damaged tag, which ends the whole
    // import; *changed receives MMS_CHANGED whenever a value changed, also before such damage, so
    // that what was taken stays marked.
    [[nodiscard]] u32 importData(u8 sameSchema, const T_FAST_ADDRESS* addr, u32 level, u8 origin, const u8* imageTags,
                                 u32 imageTagBytes, const u8* imageData, u32 imageDataBytes, const ISetChecker* checker,
                                 u8* data, const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase, u32 importBase,
                                 u8* originBytes, const u8* tagBase, u32* changed);
    [[nodiscard]] u32 importDataEx(u8 origin, const u8* imageTags, u32 imageTagBytes, const u8* imageData,
                                   u32 imageDataBytes, u8* data, const u8* filter, IDirtyFlagHolder* holder,
                                   u32 dirtyBase, u8* originBytes, const u8* tagBase, u32* changed);
    [[nodiscard]] u32 importUnmatchedTags(u8 origin, const u8* imageTags, u32 imageTagBytes, const u8* imageData,
                                          u32 imageDataBytes, u32 elements, u8* data, const u8* filter,
                                          IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8* ownTag,
                                          u32* changed);
    [[nodiscard]] u32 importChildNodes(u8 origin, const T_COLLECTION_TAG& imageTag, const u8* imageTags,
                                       const u8* imageElement, u32 imageElementBytes, u8* data, const u8* filter,
                                       IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8* ownTag,
                                       u32* changed);
    [[nodiscard]] u32 importChildPrms(u8 origin, const T_COLLECTION_TAG& imageTag, const u8* imageTags,
                                      const u8* imageElement, u32 imageElementBytes, u8* data, const u8* filter,
                                      IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8* ownTag,
                                      u32* changed);
    // Element-wise import of count elements laid out exactly as the local ones.
    [[nodiscard]] u32 importCollectionData(u8 origin, u32 count, const u8* imageData, u32 imageDataBytes, u8* data,
                                           const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes);
    [[nodiscard]] u32 isSameCollectionTag(u8* out, const u8* imageTags, u32 imageTagBytes, const u8* ownTag) const;
    [[nodiscard]] u32 setDefaultPrms(u8* data, const StringMemoryFactory* pool, u32 level);
    [[nodiscard]] u32 setDefaultPrms(u8* data, const StringMemoryFactory* pool, u32 level, u8 origin,
                                     IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8* tagBase);
    [[nodiscard]] u32 setLocalArrayCopy(u8* data, u32 level);

    // ---- accessors
    const char* name() const { return m_name; }
    u32 arraySize() const { return m_arraySize; }
    u32 parameterCount() const { return m_prms.getNum(); }
    u32 collectionCount() const { return m_cols.getNum(); }
    Parameter* parameter(u32 index) const { return static_cast<Parameter*>(m_prms.get(index)); }
    Collection* collection(u32 index) const { return static_cast<Collection*>(m_cols.get(index)); }
    const T_ADDR_INFO& dataInfo() const { return m_data; }
    const T_ADDR_INFO& dirtyInfo() const { return m_dirty; }
    const T_ADDR_INFO& importInfo() const { return m_import; }
    const T_ADDR_INFO& serialInfo() const { return m_serial; }
    const T_ADDR_INFO& tagInfo() const { return m_tag; }
    const T_ADDR_INFO& collectionNumberInfo() const { return m_colNum; }
    u32 scalarOffset() const { return m_scalarOffset; }
    u32 scalarCount() const { return m_scalarCount; }

private:
    bool childCollection(u32 childNumber, Collection** out) const;
    [[nodiscard]] static u32 fillPrmAttrib(T_PRM_ATTRIB* out, const Parameter* parameter,
                                           const StringMemoryFactory* pool);
    [[nodiscard]] u32 setDefaultsOf(u8* data, const StringMemoryFactory* pool, u32 level, u8 origin,
                                    IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes);
    [[nodiscard]] u32 getChangedPrmChFrom(u32* channel, u32* depth, u32 capacity, const T_FAST_ADDRESS* addr, u32 level,
                                          u8 clear, u8* dirtyArea, u32 dirtyBase, bool fromCursor) const;
    [[nodiscard]] u32 setPrmArrayLocal(u8* hasPlugin, u32* cursor, KVariantArray* previous, const KVariantArray& values,
                                       const T_FAST_ADDRESS* addr, const u32* lastChannels, u32 level, u8 origin,
                                       u8 sameValue, u16 limitMode, const ISetChecker* checker, u8* data,
                                       IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, ProcessOption* slot,
                                       SetOrderNotifyWrapper* notifier, u32 serialBase);
    [[nodiscard]] u32 getPrmArrayLocal(u32* cursor, KVariantArray* values, u8* origins, const T_FAST_ADDRESS* addr,
                                       const u32* lastChannels, u32 level, u8 clear, const u8* data, u8* dirtyArea,
                                       u32 dirtyBase, const u8* originBytes) const;
    [[nodiscard]] u32 importChildCollection(Collection* child, u8 origin, const T_COLLECTION_TAG& childTag,
                                            const u8* childTags, u32 childTagBytes, const u8* imageElement,
                                            u32 imageElementBytes, u8* data, const u8* filter, IDirtyFlagHolder* holder,
                                            u32 dirtyBase, u8* originBytes, const u8* ownTag, u32* changed);

    char m_name[24];
    u32 m_arraySize;
    T_ADDR_INFO m_data;   // element 0 inside the parent's element, bytes per element
    T_ADDR_INFO m_serial; // first serial number inside the parent's element, serials per element
    T_ADDR_INFO m_dirty;  // own dirty bit of element 0 inside the parent's element, bits per element
    T_ADDR_INFO m_import; // own import flag of element 0, flags per element
    T_ADDR_INFO m_tag;    // "COL" tag offset inside the parent's tag subtree, subtree bytes
    T_ADDR_INFO m_colNum; // collection number relative to the parent's, 1
    u32 m_scalarOffset;   // node number relative to the parent's
    u32 m_scalarCount;    // definition nodes in this subtree, this one included
    NodeItemList m_cols;
    NodeItemList m_prms;
};

} // namespace MMS
