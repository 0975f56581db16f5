/*
 * Gives callers one object through which a tree of parameter definitions is built, addressed,
 * read, written, watched for changes, exported, imported and shared with other roots. Most
 * operations answer with a u32 status and hand their result back through pointers. A text address
 * goes through viaText, which tests the permitted state, turns the text into child numbers and
 * passes them to the Fast form, so both forms end in the same work. m_state and m_top together
 * decide what may run, which makes the order build, linkBuild, finishBuild binding. Dirty and
 * import state is asked for by subscribeId, and reads or exports that can clear it are therefore
 * not const.
 */
#pragma once
// One named root of a parameter memory (a "function" of the definition language): a tree of
// collections and parameters under one top collection, and the memory areas that hold its values
// and bookkeeping (dirty bits, import flags, origin bytes, tags, string pool, plugin slots).
// A root is built node by node (state 1), laid out (state 2, linked) and then finished (state 3,
// ready), after which it accepts values, scans, exports and imports. Every operation has a Fast
// form on child-number vectors and a plain form on text addresses of at most five levels.
// The root takes no lock: its memory's owner calls it under the memory's locks.
#include "KLIB/kvariant.h"
#include "KLIB/kvariantarray.h"
#include "MMS/mms_Allocator.h"
#include "MMS/mms_Collection.h"
#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_DirtyFlagList.h"
#include "MMS/mms_ISetChecker.h"
#include "MMS/mms_Plugin.h"
#include "MMS/mms_PrmAttrib.h"
#include "MMS/mms_SetOrderNotifyWrapper.h"
#include "MMS/mms_StringMemoryFactory.h"
#include "MMS/mms_TreeNodeCollector.h"

namespace MMS {

// Holds raw pointers to areas that it may own or only borrow, which is why copying is deleted
// below: two roots with the same pointers and flags would both release the same memory. Sharing
// goes through sharedRootInfo and the matching constructors instead.
class Root {
public:
    MMS_DECLARE_ALLOCATOR

    // Flags: borrowed areas are not freed by this root.
    static constexpr u8 BORROWED_VALUES = 0x01;
    // The flags are single bits so that they combine in one byte: borrowed values and borrowed
    // plugins together give 0x01 | 0x02 = 0x03. Test them with a mask, not by equality.
    static constexpr u8 BORROWED_PLUGINS = 0x02;
    static constexpr u8 BORROWED_NODES = 0x04;
    static constexpr u8 BORROWED_LISTS = 0x10;
    // This is the top bit of a u8. A further flag has to take one of the free bits 0x08, 0x20 or
    // 0x40, or the flag byte must be widened.
    static constexpr u8 POOLED_NODES = 0x80;

    // States.
    static constexpr u8 STATE_NONE = 0;
    // States are plain numbers, not bits, and the tests below compare them for equality. Code that
    // wants "linked or ready" has to ask for both, since isLinkMode() turns false once the root is
    // ready.
    static constexpr u8 STATE_BUILDING = 1;
    static constexpr u8 STATE_LINKED = 2;
    static constexpr u8 STATE_READY = 3;

    // A new root in state 1 whose top collection bears functionName; node and string memory are
    // reserved for the declared counts. *result 0, or MMS_ERR_MISSING (the caller deletes the root).
    Root(u32* result, SharedMemWrapper* nodes, SharedMemWrapper* values, SharedMemWrapper* lists,
         const char* functionName, u32 maxCollections, u32 maxParameters, u32 stringSize);
    // A copy of a shared root: its tree, tags and texts copied, values zeroed (state 2).
    Root(u32* result, SharedMemWrapper* nodes, SharedMemWrapper* values, SharedMemWrapper* lists,
         const sharedRootInfo& info);
    // A root working on another root's areas (state 2); recovery takes over the duties of an
    // owner that is gone.
    Root(u32* result, SharedMemWrapper* nodes, SharedMemWrapper* values, SharedMemWrapper* lists,
         const sharedRootInfo& info, u8 jointMode, bool recovery);
    // A constructor that reports a failure through *result has still run to its end, so this
    // destructor also meets roots that were only partly set up. Each pointer it looks at must
    // therefore be either valid or null by then.
    virtual ~Root();
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    // ---- state and build (mms_Root.cpp)
    [[nodiscard]] virtual u32 getStatus(u8* status) const;
    // True during building only, in spite of the name: a finished root that is in use answers
    // false here and true to isReady().
    bool isExecuting() const { return m_state == STATE_BUILDING; }
    bool isLinkMode() const { return m_state == STATE_LINKED; }
    // Looks at the state alone. Code inside the class that goes on to use the top collection needs
    // ready(), which also tests m_top.
    bool isReady() const { return m_state == STATE_READY; }
    // Moves a root from building to linked, where the memory layout exists. The addresses of nodes
    // must be settled before this, because offsets into the value area are derived from the
    // finished tree.
    [[nodiscard]] virtual u32 linkBuild(u8 setDefaults);
    // Second step after linkBuild, leading to the ready state. A root copied or joined from a
    // shared one starts out linked and so needs only this step.
    [[nodiscard]] virtual u32 finishBuild(u8 setDefaults);
    // The receiver is an untyped pointer, so the compiler cannot catch a wrong object being
    // passed; the caller must hand over the type that the notify wrapper expects.
    [[nodiscard]] virtual u32 attachOrderedNotify(void* receiver);
    [[nodiscard]] virtual u32 setDescName(const char* name);
    // The size of the buffer is not passed, so the caller must provide room for the whole name and
    // its terminator.
    [[nodiscard]] virtual u32 getDescName(char* name) const;
    [[nodiscard]] virtual u32 setDescVersion(const char* version);
    [[nodiscard]] virtual u32 getDescVersion(char* version) const;
    // The subscribeId given here is the key that later calls such as isChanged, getPrm and
    // exportData take to pick whose dirty state they read or clear. Use the same id throughout.
    [[nodiscard]] virtual u32 subscribe(u32 modeFlags, u32 subscribeId, u32 ringLength);
    // Always 0: an unknown subscriber is no fault.
    virtual u32 unsubscribe(u32 subscribeId);
    [[nodiscard]] u32 createTopCollection(const char* name);
    // The create calls hand back the node itself through out, while the add calls further down
    // take a parent address and answer with an index. Use the add calls when only an address is at
    // hand.
    [[nodiscard]] u32 createCollection(Collection** out, const char* name, u32 arraySize);
    // Takes the unit as an offset and a length, not as text, so the unit's text has to be stored
    // before this call. addPrmFast accepts the text itself with its size.
    [[nodiscard]] u32 createParameter(Parameter** out, const char* name, u32 arraySize, u32 type, KVariant* min,
                                      KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, u32 unitOffset,
                                      u32 unitLength, u32 scaling, u32 kind);
    // n is the number of child numbers in parentAddr, so it is also the depth of the parent: a
    // parent reached by {2, 1} is passed with n = 2.
    [[nodiscard]] virtual u32 addCollectionFast(u32* index, const u32* parentAddr, u32 n, const char* name,
                                                u32 arraySize);
    [[nodiscard]] virtual u32 addCollection(u32* index, const char* parentText, u32 len, const char* name,
                                            u32 arraySize);
    [[nodiscard]] virtual u32 addPrmFast(u32* index, const u32* parentAddr, u32 n, const char* name, u32 arraySize,
                                         u32 type, KVariant* min, KVariant* max, KVariant* def, KVariant* step,
                                         KVariant* nominal, const char* unit, u32 unitSize, u32 scaling, u32 kind);
    [[nodiscard]] virtual u32 addPrm(u32* index, const char* parentText, u32 len, const char* name, u32 arraySize,
                                     u32 type, KVariant* min, KVariant* max, KVariant* def, KVariant* step,
                                     KVariant* nominal, const char* unit, u32 unitSize, u32 scaling, u32 kind);
    // Child numbers and node pointers obtained before a deletion should not be used after it
    // without a fresh lookup, since the tree they describe has changed.
    [[nodiscard]] virtual u32 delCollectionFast(const u32* addr, u32 n);
    [[nodiscard]] virtual u32 delCollection(const char* text, u32 len);
    [[nodiscard]] virtual u32 delPrmFast(const u32* addr, u32 n);
    [[nodiscard]] virtual u32 delPrm(const char* text, u32 len);

    // ---- addresses (mms_RootAddress.cpp)
    [[nodiscard]] virtual u32 cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* text, u32 len) const;
    [[nodiscard]] u32 rootAddressChecker(const char** rest, u32* restLength, const char* text, u32 len) const;
    // withRoot chooses whether the text begins with the root's own name. It changes the length of
    // the result, so the buffer has to be sized for the same choice.
    [[nodiscard]] virtual u32 cnvFastToStrAddr(char* text, u32 size, const u32* addr, u32 n, u8 withRoot) const;
    [[nodiscard]] virtual u32 cnvFastToScalarAddr(u32* scalar, const u32* addr, u32 n) const;
    // The reverse of cnvFastToScalarAddr: a single number becomes a vector of child numbers again.
    // capacity is the room in addr, counted in entries and not in bytes.
    [[nodiscard]] virtual u32 cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, u32 scalar) const;
    // Fills two vectors, the child numbers and the channels, but reports one length and takes one
    // capacity. Both arrays must therefore have room for capacity entries.
    [[nodiscard]] virtual u32 cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, u32 prmIndex) const;
    [[nodiscard]] virtual u32 cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, u32 prmIndex,
                                                   u8 withRoot) const;
    // Gives a size that suits the longest address, so a loop over many addresses can reserve one
    // buffer up front. getStrAddrSize answers for a single address instead.
    [[nodiscard]] virtual u32 getStrAddrMaxSize(u32* size, u8 withRoot) const;
    // Pass the same withRoot here as to cnvFastToStrAddr afterwards. A size asked for without the
    // root name is too small for a text that includes it.
    [[nodiscard]] virtual u32 getStrAddrSize(u32* size, const u32* addr, u32 n, u8 withRoot) const;
    [[nodiscard]] virtual u32 getColAddrNum(u32* out) const;
    [[nodiscard]] virtual u32 getPrmAddrNum(u32* out) const;
    [[nodiscard]] virtual u32 getDepth(u32* out) const;
    [[nodiscard]] virtual u32 getUuid(char* out) const;
    [[nodiscard]] virtual u32 getPrmNum(u32* out) const;
    [[nodiscard]] virtual u32 getTaskList(T_TASK_LIST* list) const;

    // ---- node and parameter queries (mms_RootQuery.cpp)
    [[nodiscard]] virtual u32 getNumOfChildNodesFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getNumOfChildNodes(u32* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getNodeNameFast(char* out, const u32* addr, u32 n) const;
    // The child number is passed apart from the address, so a loop over getNumOfChildNodesFast can
    // keep the parent address fixed. Address {2} with child 1 names the same node as address {2,
    // 1}.
    [[nodiscard]] virtual u32 getChildNodeNameFast(char* out, const u32* addr, u32 n, u32 child) const;
    [[nodiscard]] virtual u32 getChildNodeName(char* out, const char* text, u32 len, u32 child) const;
    [[nodiscard]] virtual u32 getNodeArraySizeFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getNodeArraySize(u32* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getNodeCategoryFast(u8* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getNodeCategory(u8* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getNodePrmNumFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getNodePrmNum(u32* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getNodeDirtyBitNumFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getNodeDirtyBitNum(u32* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getNodeDataSizeFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getNodeDataSize(u32* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmAttribFast(T_PRM_ATTRIB* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmAttrib(T_PRM_ATTRIB* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmTypeFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmType(u32* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmMinFast(KVariant* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmMin(KVariant* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmMaxFast(KVariant* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmMax(KVariant* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmDefFast(KVariant* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmDef(KVariant* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmStepFast(KVariant* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmStep(KVariant* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmNominalFast(KVariant* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmNominal(KVariant* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmUnitSizeFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmUnitSize(u32* out, const char* text, u32 len) const;
    // Takes no buffer size. Ask getPrmUnitSizeFast first and reserve the room it reports.
    [[nodiscard]] virtual u32 getPrmUnitFast(char* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmUnit(char* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmScalingFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmScaling(u32* out, const char* text, u32 len) const;
    [[nodiscard]] virtual u32 getPrmKindFast(u32* out, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPrmKind(u32* out, const char* text, u32 len) const;

    // ---- values (mms_RootValues.cpp)
    [[nodiscard]] virtual u32 setPrmFast(const KVariant& value, const u32* addr, const u32* ch, u32 n, u8 origin,
                                         u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker);
    // Here n counts the entries of ch, as the depth of the address comes from the text. ch has one
    // index per level because collections and parameters can both be arrays: for a three-level
    // address, {0, 4, 0} picks element 4 of the second-level collection. Too few indices for the
    // depth make the call fail.
    [[nodiscard]] virtual u32 setPrm(const KVariant& value, const char* text, u32 len, const u32* ch, u32 n, u8 origin,
                                     u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker);
    // chFrom and chTo give a channel range at each of the n levels, so the number of values is the
    // product of the ranges over the levels. getChannelArrayNum works out that count for the same
    // vectors.
    [[nodiscard]] virtual u32 setPrmArrayFast(const KVariantArray& values, const u32* addr, const u32* chFrom,
                                              const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter,
                                              u16 limitMode, u32 subscribeId, const ISetChecker* checker);
    [[nodiscard]] virtual u32 setPrmArray(const KVariantArray& values, const char* text, u32 len, const u32* chFrom,
                                          const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode,
                                          u32 subscribeId, const ISetChecker* checker);
    // Has no limitMode and no checker, unlike the other setters, but still takes origin,
    // markWriter and subscribeId, because applying defaults is a value change that subscribers can
    // see.
    [[nodiscard]] virtual u32 setDefaultPrms(u8 origin, u8 markWriter, u32 subscribeId);
    // Const for the root but not for the value: nothing is stored, yet the caller's variant may
    // come back adjusted according to limitMode. Pass a copy if the original is still needed.
    [[nodiscard]] virtual u32 checkPrmFast(KVariant* value, const u32* addr, u32 n, u16 limitMode) const;
    [[nodiscard]] virtual u32 checkPrm(KVariant* value, const char* text, u32 len, u16 limitMode) const;
    // Not const, because clearDirty makes the read also reset the change mark for subscribeId.
    // Pass 0 to look at a value without using up the change.
    [[nodiscard]] virtual u32 getPrmFast(KVariant* value, u8* origin, const u32* addr, const u32* ch, u32 n,
                                         u8 clearDirty, u32 subscribeId);
    [[nodiscard]] virtual u32 getPrm(KVariant* value, u8* origin, const char* text, u32 len, const u32* ch, u32 n,
                                     u8 clearDirty, u32 subscribeId);
    // originsSize is the room in origins. Size it from getChannelArrayNum with the same chFrom,
    // chTo and n, since one origin belongs to each value read.
    [[nodiscard]] virtual u32 getPrmArrayFast(KVariantArray* values, u8* origins, u32 originsSize, const u32* addr,
                                              const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty,
                                              u32 subscribeId);
    [[nodiscard]] virtual u32 getPrmArray(KVariantArray* values, u8* origins, u32 originsSize, const char* text,
                                          u32 len, const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty,
                                          u32 subscribeId);
    [[nodiscard]] u32 getChannelArrayNum(u32* count, const u32* chFrom, const u32* chTo, u32 n) const;

    // ---- dirty state, walks and import flags (mms_RootScans.cpp)
    [[nodiscard]] virtual u32 exchangeSettingDirtyArea(u32 subscribeId);
    // Works on the getting side of a subscriber's dirty state, while exchangeSettingDirtyArea
    // works on the setting side. Keep the two apart: writers mark one and readers consume the
    // other.
    [[nodiscard]] virtual u32 exchangeGettingDirtyArea(u32 subscribeId);
    [[nodiscard]] virtual u32 raiseDirtyFlag(u32 subscribeId);
    [[nodiscard]] virtual u32 clearDirtyFlag(u32 subscribeId);
    [[nodiscard]] virtual u32 isChangedFast(u8* changed, const u32* addr, const u32* ch, u32 n, u8 clearDirty,
                                            u32 subscribeId);
    [[nodiscard]] virtual u32 isChanged(u8* changed, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,
                                        u32 subscribeId);
    // The position of the walk travels in the arguments: the address, channels and count of one
    // hit go back in as the start of the next call. With clearDirty set, a hit is reset as it is
    // reported, so a caller that drops the result loses that change.
    [[nodiscard]] virtual u32 getChangedPrmAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const u32* startAddr,
                                                    const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId);
    [[nodiscard]] virtual u32 getChangedPrmAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity,
                                                const char* startText, u32 startLen, const u32* startCh, u32 startN,
                                                u8 clearDirty, u32 subscribeId, u8 withRoot);
    // Channels of one parameter: a null start vector starts at the first combination, a given one
    // continues after it.
    [[nodiscard]] virtual u32 getChangedPrmChFast(u32* ch, u32* n, u32 capacity, const u32* addr, const u32* startCh,
                                                  u32 depth, u8 clearDirty, u32 subscribeId);
    // The address is fixed and only the channels move, so the result has no text part. startN
    // counts the entries of startCh.
    [[nodiscard]] virtual u32 getChangedPrmCh(u32* ch, u32* n, u32 capacity, const char* text, u32 len,
                                              const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId);
    [[nodiscard]] virtual u32 isImportedFast(u8* imported, const u32* addr, const u32* ch, u32 n, u8 clear,
                                             u32 subscribeId);
    [[nodiscard]] virtual u32 isImported(u8* imported, const char* text, u32 len, const u32* ch, u32 n, u8 clear,
                                         u32 subscribeId);
    [[nodiscard]] virtual u32 getImportedCollectionAddrFast(u32* addr, u32* ch, u32* n, u32 capacity,
                                                            const u32* startAddr, const u32* startCh, u32 startN,
                                                            u8 clear, u32 subscribeId);
    [[nodiscard]] virtual u32 getImportedCollectionAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity,
                                                        const char* startText, u32 startLen, const u32* startCh,
                                                        u32 startN, u8 clear, u32 subscribeId, u8 withRoot);
    // Const and without a clear argument, unlike isChanged, so asking does not use up the state
    // and can be repeated.
    [[nodiscard]] virtual u32 getTransactionDirty(u8* dirty, u32 subscribeId) const;

    // ---- plugins (mms_RootPlugins.cpp)
    [[nodiscard]] virtual u32 appendPluginFast(ILinkPlugin* plugin, const u32* addr, u32 n);
    [[nodiscard]] virtual u32 appendPlugin(ILinkPlugin* plugin, const char* text, u32 len);
    // Takes an address and no plugin pointer, and getPluginFast returns a single plugin, so an
    // address identifies at most one plugin.
    [[nodiscard]] virtual u32 removePluginFast(const u32* addr, u32 n);
    [[nodiscard]] virtual u32 removePlugin(const char* text, u32 len);
    [[nodiscard]] virtual u32 getPluginFast(ILinkPlugin** plugin, const u32* addr, u32 n) const;
    [[nodiscard]] virtual u32 getPlugin(ILinkPlugin** plugin, const char* text, u32 len) const;

    // ---- export image and import (mms_RootExport.cpp, mms_RootImport.cpp)
    [[nodiscard]] virtual u32 getExportDataSizeFast(u32* size, const u32* addr, u32 n, u8 wholeArray) const;
    // Takes no channels, so the size does not depend on which array element is exported.
    // wholeArray must have the same value as in the exportData call that follows, or the buffer is
    // sized for a different image.
    [[nodiscard]] virtual u32 getExportDataSize(u32* size, const char* text, u32 len, u8 wholeArray) const;
    [[nodiscard]] virtual u32 exportDataFast(void* image, u32* written, u8* origin, u32 size, const u32* addr,
                                             const u32* ch, u32 n, u8 wholeArray, u8 clearDirty, u8 clearImportMarks,
                                             u8 byteOrder, u32 subscribeId);
    // size is the room in image and written reports how much was used. The call is not const
    // because clearDirty and clearImportMarks let it reset marks while it copies the values out.
    [[nodiscard]] virtual u32 exportData(void* image, u32* written, u8* origin, u32 size, const char* text, u32 len,
                                         const u32* ch, u32 n, u8 wholeArray, u8 clearDirty, u8 clearImportMarks,
                                         u8 byteOrder, u32 subscribeId);
    // image is not const here, so the buffer must be writable and its content should not be relied
    // on afterwards. importDataUsingMuchMemoryFast takes a const image and is the form for data
    // that must stay as it is.
    [[nodiscard]] virtual u32 importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const u32* addr,
                                             const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                                             u32 subscribeId, const ISetChecker* checker);
    [[nodiscard]] virtual u32 importData(void* image, u32 len, const void* filter, u32 filterLen, const char* text,
                                         u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                                         u32 subscribeId, const ISetChecker* checker);
    [[nodiscard]] virtual u32 importDataUsingMuchMemoryFast(const void* image, u32 len, const void* filter,
                                                            u32 filterLen, const u32* addr, const u32* ch, u32 n,
                                                            u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                                                            const ISetChecker* checker);
    [[nodiscard]] virtual u32 importDataUsingMuchMemory(const void* image, u32 len, const void* filter, u32 filterLen,
                                                        const char* text, u32 textLen, const u32* ch, u32 n, u8 origin,
                                                        u8 markWriter, u8 options, u32 subscribeId,
                                                        const ISetChecker* checker);
    [[nodiscard]] u32 importCopyPrm(const void* data);
    // Whether the last import changed values, also when it then stopped at damage of the image
    // and reported a failure: the caller still owes the subscribers a change event.
    bool lastImportChanged() const { return m_importChanged; }

    // Import options of the root.
    static constexpr u8 IMPORT_SKIP_MODE2_SUBSCRIBERS = 0x01;
    // Import options are bits and can be joined: 0x01 | 0x10 = 0x11 leaves out the mode 2
    // subscribers and runs the plugins in the same import.
    static constexpr u8 IMPORT_RUN_PLUGINS = 0x10;

    // ---- shared roots (mms_RootShare.cpp)
    [[nodiscard]] virtual u32 copySrcPrm(sharedRootInfo* info);
    // The receiving half of a copy: it reads the info that copySrcPrm filled in on the source
    // root. That call comes first, and the source areas must stay alive until this one returns.
    [[nodiscard]] virtual u32 copyDstPrm(const sharedRootInfo& info, u8 mode);
    [[nodiscard]] virtual u32 shareRootFast(sharedRootInfo* info, const u32* addr, const u32* ch, u32 n);
    [[nodiscard]] virtual u32 shareRoot(sharedRootInfo* info, const char* text, u32 len, const u32* ch, u32 n);
    [[nodiscard]] virtual u32 restoreRoot(const sharedRootInfo& info);
    [[nodiscard]] virtual u32 jointRoot(const sharedRootInfo& info, u8 mode);

    // Modes of copyDstPrm.
    static constexpr u8 COPY_MARK_CHANGES = 0x01;
    // A separate bit from COPY_MARK_CHANGES, so mode 0x03 asks for both and mode 0 for neither.
    static constexpr u8 COPY_ORIGIN_BYTES = 0x02;
    // Modes of jointRoot.
    static constexpr u8 JOINT_ALL = 0x01;
    // Joint modes use the same numbers as the copy modes but mean something else: 0x02 is new
    // plugins here and origin bytes in copyDstPrm. Do not pass one kind to the other call.
    static constexpr u8 JOINT_NEW_PLUGINS = 0x02;
    static constexpr u8 JOINT_VALUES_ONLY = 0x04;

    // ---- accessors for the memory and its tools
    const char* getTopName() const;
    // Returns the stored size directly, without a state test or a status, so the caller must know
    // whether the layout exists already.
    [[nodiscard]] u32 getValueSize() const { return m_valueSize; }
    // A reference to the root's own member, valid only as long as the root lives.
    const CollectionTagInfo& tagInfo() const { return m_tagInfo; }

private:
    // Tests the pointer as well as the state, so code behind this guard can use m_top without a
    // null test of its own.
    bool ready() const { return m_state == STATE_READY && m_top != nullptr; }
    bool linked() const { return m_state == STATE_LINKED && m_top != nullptr; }

    // Plain forms: the text address becomes child numbers (at most five levels), then the Fast
    // form runs; indexCount, when given, must cover the address depth.
    template <typename Fast>
    [[nodiscard]] u32 viaText(bool allowed, const char* text, u32 len, Fast fast) const
    {
        // The state is tested before the text is looked at, so a call in the wrong state gets
        // MMS_ERR_STATE even when its address is bad too. allowed was worked out by the caller,
        // usually from ready() or linked().
        if (!allowed) {
            return MMS_ERR_STATE;
        }
        // The holder lives on the stack and starts zeroed. fast receives it for the length of the
        // call only and must not keep a pointer to it.
        AddressHolder holder{};
        const u32 status = textToFast(&holder, text, len);
        // A failed conversion is returned unchanged and fast does not run, so nothing is altered
        // by a bad address. After a good conversion the caller sees only the status of fast.
        return klib_failed(status) ? status : fast(holder);
    }
    // Picked by the extra argument. Operations that take channel vectors need it, because the Fast
    // form reads one channel per address level and would otherwise run past the end of a vector
    // that is too short.
    template <typename Fast>
    [[nodiscard]] u32 viaText(bool allowed, const char* text, u32 len, u32 indexCount, Fast fast) const
    {
        if (!allowed) {
            return MMS_ERR_STATE;
        }
        AddressHolder holder{};
        // indexCount goes along so that the check happens here, where the depth of the text first
        // becomes known. With three levels in the text and indexCount 2, the call fails before
        // fast can read a third channel.
        const u32 status = textToFast(&holder, text, len, indexCount);
        return klib_failed(status) ? status : fast(holder);
    }
    // value is evaluated by the caller before the state is tested in here. Pass a stored count,
    // not an expression that follows m_top, which may still be null.
    [[nodiscard]] u32 readyCount(u32* out, u32 value) const;
    // A walk by text start address that answers with a text address.
    typedef u32 (Root::*WalkFast)(u32*, u32*, u32*, u32, const u32*, const u32*, u32, u8, u32);
    // Both getChangedPrmAddrFast and getImportedCollectionAddrFast fit the WalkFast signature, so
    // one routine can convert the start text, run the walk and turn the hit back into text. A call
    // through the member pointer still reaches an override, as both are virtual.
    [[nodiscard]] u32 walkByText(WalkFast walk, char* text, u32 size, u32* ch, u32* n, u32 capacity,
                                 const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clear,
                                 u32 subscribeId, u8 withRoot);

    [[nodiscard]] u32 memoryBuilder(u8 defaults);
    [[nodiscard]] u32 layOutMemory(u8 defaults);
    void releaseLayout();
    // Values area, context bytes and the subscriber list's area sizes.
    void releaseMainMemory();
    // Mind the units: the first count is in bytes, the other two are in bits. Ten dirty bits need
    // two bytes, not ten.
    [[nodiscard]] u32 createMainMemory(u32 dataBytes, u32 dirtyBits, u32 importBits);
    [[nodiscard]] u32 textToFast(AddressHolder* holder, const char* text, u32 len) const;
    [[nodiscard]] u32 textToFast(AddressHolder* holder, const char* text, u32 len, u32 indexCount) const;
    [[nodiscard]] u32 findParameter(const Parameter** out, const u32* addr, u32 n) const;
    // Works on one value at a time and carries the old value in previous and the dirty marks in
    // holder, so the caller can decide about marking after the plugins have had their say.
    [[nodiscard]] u32 writeThroughPlugins(const KVariant& value, const T_FAST_ADDRESS* addr, KVariant* previous,
                                          u8 origin, u16 limitMode, const ISetChecker* checker,
                                          DirtyFlagHolder* holder);
    [[nodiscard]] u32 runPluginPassOverLocal(u32 subscribeMode, u8 origin, u8 markWriter, u32 subscribeId,
                                             const ISetChecker* checker);
    [[nodiscard]] u32 plugArrayPass(const KVariantArray& values, KVariantArray* previous, const u32* addr,
                                    const u32* chFrom, const u32* chTo, u32 n, u8 origin, u8 repeat, u16 limitMode,
                                    const ISetChecker* checker, DirtyFlagHolder* holder);
    void clearLocalDirty();
    // Shared roots.
    void setSharedInfoDef(sharedRootInfo* info) const;
    [[nodiscard]] u32 copyInfoCheck(const sharedRootInfo& info) const;
    [[nodiscard]] u32 memoryPoolCopy(const sharedRootInfo& info, u8 mode);
    [[nodiscard]] u32 checkSharedSizes(const sharedRootInfo& info) const;
    [[nodiscard]] u32 createMainMemoryPool(const sharedRootInfo& info);
    [[nodiscard]] u32 jointPrmMemory(const sharedRootInfo& info, u8 mode);
    [[nodiscard]] u32 jointPrmMemoryOnly(const sharedRootInfo& info);
    [[nodiscard]] u32 createPluginList(u32 count);
    // Always 0.
    u32 takeOverTreeFacts(const sharedRootInfo& info);
    void letGoOfJoint();

    // The plain fields from here to m_parameterCount have no default value, so each of the three
    // constructors must set them. One left out would hold garbage, and ready() or the destructor
    // would act on it.
    u8 m_flags;
    u8 m_state;
    SharedMemWrapper* m_nodeWrapper;
    SharedMemWrapper* m_valueWrapper;
    SharedMemWrapper* m_listWrapper;
    // Null until a top collection exists, which is why ready() and linked() test it beside the
    // state.
    Collection* m_top;
    u32 m_depth;
    CollectionTagInfo m_tagInfo;
    // Declared before m_nodeFactory, so it is built earlier and destroyed later. Moving either
    // member changes that order.
    StringMemoryFactory m_strings;
    TreeNodeCollector m_nodeFactory;
    SetOrderNotifyWrapper m_orderNotify;
    // Belongs together with m_valueSize: change both in the same step, because getValueSize()
    // hands out the size without looking at the area.
    u8* m_valueArea;
    u32 m_valueSize;
    TaskItemList m_subscribers;
    u8* m_originArea;
    u32 m_originSize;
    ProcessOption* m_pluginSlots;
    u32 m_pluginSlotCount;
    u32 m_pluginCount;
    u32 m_collectionCount;
    u32 m_parameterCount;
    // Describes the last import alone, so each import has to start from false. Otherwise a change
    // made by an earlier import would be reported again.
    bool m_importChanged = false;
};

} // namespace MMS
