/*
 * Presents a parameter core and a mutex pointer through the IField interface, as a base for a
 * fuller field class. A call names a root and, where it concerns one node, an address: either text
 * with a length or an array of numbers with a count, and calls whose name ends in Fast take the
 * array. Answers leave through pointer parameters, which keeps the u32 return free for a status.
 * The calls share the one core and the one mutex held here, so the mutex must outlive the last
 * call.
 */
#pragma once
// The lower half of a locked parameter memory: it owns the unlocked core and the owner's mutex and
// answers the calls that need no lock (the trigger, the mutex, the build status) or only the
// control lock: structure reads (addresses, names, attributes, plugin queries, counts, export
// sizes), range checks, description names and the dirty-area exchange. MMS::LockedField adds the
// rest. Core is MMS::Base or MMS::LinkBase; both are instantiated in the matching .cpp.
#include "MMS/mms_IField.h"
#include "MMS/mms_MutexLock.h"

namespace MMS {

// The member definitions sit in the .cpp, so a further Core type compiles against this header but
// does not link until it is instantiated there as well. The constructor takes the core's arguments
// by value, so an object passed by name is copied before the core sees it.
template <class Core>
class ControlLockedField : public IField {
public:
    // The core takes the arguments behind the mutex.
    template <class... CoreArgs>
    explicit ControlLockedField(IMutex* mutex, CoreArgs... coreArgs) : m_core(coreArgs...), m_mutex(mutex)
    {
    }
    // A copy would get a core of its own but the same mutex pointer, leaving two separate memories
    // tied to one lock.
    ControlLockedField(const ControlLockedField&) = delete;
    ControlLockedField& operator=(const ControlLockedField&) = delete;

    IEventFlagTrigger* getEventTrigger() override;
    IMutex* getMutex() override;
    u32 getStatus(u8* status) override;
    u32 getRootStatus(const char* root, u8* status) override;

    // Descriptions.
    u32 setDescName(const char* root, const char* name) override;
    u32 setDescVersion(const char* root, const char* version) override;

    // Addresses.
    u32 cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, const char* text, u32 len) override;
    // withRoot is also a parameter of getStrAddrSize; pass the same value to both, or the size
    // asked for belongs to a different text.
    u32 cnvFastToStrAddr(char* text, u32 size, const char* root, const u32* addr, u32 n, u8 withRoot) override;
    u32 cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, u32 scalar) override;
    u32 cnvFastToScalarAddr(u32* scalar, const char* root, const u32* addr, u32 n) override;
    u32 cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex) override;
    // The channels come back in ch, apart from the text, so a caller needs both to name one
    // element of an array.
    u32 cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex,
                             u8 withRoot) override;
    u32 exchangeSettingDirtyArea(u32 subscribeId) override;
    u32 exchangeGettingDirtyArea(u32 subscribeId) override;

    // Range checks.
    u32 checkPrmFast(KVariant* value, const char* root, const u32* addr, u32 n, u16 limitMode) override;
    u32 checkPrm(KVariant* value, const char* root, const char* text, u32 len, u16 limitMode) override;

    // Plugins.
    u32 isPluginFast(u8* attached, const char* root, const u32* addr, u32 n) override;
    u32 isPlugin(u8* attached, const char* root, const char* text, u32 len) override;
    // The plugin comes back as a bare pointer, so a lock taken for the duration of this call does
    // not cover its later use.
    u32 getPluginFast(ILinkPlugin** plugin, const char* root, const u32* addr, u32 n) override;
    u32 getPlugin(ILinkPlugin** plugin, const char* root, const char* text, u32 len) override;

    // Roots and counts.
    u32 getRootNum(u32* count) override;
    // No size goes with name, so the caller must bring a buffer that holds the longest identifier.
    // The same goes for the other calls that fill a char pointer without a size.
    u32 getRootIdentifier(char* name, u32 index) override;
    u32 getColAddrNum(u32* count, const char* root) override;
    u32 getPrmAddrNum(u32* count, const char* root) override;
    u32 getDescName(char* name, const char* root) override;
    u32 getDescVersion(char* version, const char* root) override;
    u32 getDepth(u32* depth, const char* root) override;
    u32 getPrmNum(u32* count, const char* root) override;
    u32 getStrAddrMaxSize(u32* size, const char* root, u8 withRoot) override;
    u32 getStrAddrSize(u32* size, const char* root, const u32* addr, u32 n, u8 withRoot) override;
    u32 getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray) override;
    u32 getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray) override;

    // Node attributes.
    u32 getNumOfChildNodesFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNumOfChildNodes(u32* out, const char* root, const char* text, u32 len) override;
    u32 getNodeNameFast(char* out, const char* root, const u32* addr, u32 n) override;
    // The address names the parent and childIndex picks the child below it, unlike
    // getNodeNameFast, whose address names the node itself.
    u32 getChildNodeName(char* out, const char* root, const char* text, u32 len, u32 childIndex) override;
    u32 getNodeArraySizeFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodeArraySize(u32* out, const char* root, const char* text, u32 len) override;
    u32 getNodeCategoryFast(u8* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodeCategory(u8* out, const char* root, const char* text, u32 len) override;
    u32 getNodePrmNumFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodePrmNum(u32* out, const char* root, const char* text, u32 len) override;
    u32 getNodeDirtyBitNumFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodeDirtyBitNum(u32* out, const char* root, const char* text, u32 len) override;
    u32 getNodeDataSizeFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodeDataSize(u32* out, const char* root, const char* text, u32 len) override;

    // Parameter attributes.
    u32 getPrmAttribFast(T_PRM_ATTRIB* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmAttrib(T_PRM_ATTRIB* out, const char* root, const char* text, u32 len) override;
    u32 getPrmTypeFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmType(u32* out, const char* root, const char* text, u32 len) override;
    // Limits, default, step and nominal value travel as a KVariant because their type follows the
    // parameter's, while sizes and counts fit a plain u32.
    u32 getPrmMinFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmMin(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmMaxFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmMax(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmDefFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmDef(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmStepFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmStep(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmNominalFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmNominal(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmUnitSizeFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmUnitSize(u32* out, const char* root, const char* text, u32 len) override;
    u32 getPrmUnitFast(char* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmUnit(char* out, const char* root, const char* text, u32 len) override;
    u32 getPrmScalingFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmScaling(u32* out, const char* root, const char* text, u32 len) override;
    u32 getPrmKindFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmKind(u32* out, const char* root, const char* text, u32 len) override;

protected:
    // Joins the two lock flags by bitwise or, so a derived class can ask for both locks with one
    // value.
    static constexpr u8 kBoth = MutexLock::CONTROL | MutexLock::PARAMETER;

    // Declared ahead of the mutex pointer and therefore built first: the core's constructor runs
    // before m_mutex is set.
    Core m_core;
    // Held as a bare pointer, and no destructor is declared here to release it, so its lifetime is
    // the creator's concern.
    IMutex* m_mutex;
};

} // namespace MMS
