// Root construction and teardown, node-by-node building, the memory layout and the state.
#include "MMS/mms_Root.h"

#include <cstring>

#include "MMS/mms_CollectionWrapper.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Reads a string parameter's capacity from its maximum attribute.
bool readCapacity(const KVariant* max, u32* capacity)
{
    if (max == nullptr) {
        return false;
    }
    bool ok = false;
    // A variant of another type leaves ok false and the capacity untouched, so the caller must
    // look at the return value first.
    if (max->getType() == KVARIANT_TYPE_UINT32) {
        *capacity = max->toUInt32(&ok);
    } else if (max->getType() == KVARIANT_TYPE_INT32) {
        // A negative maximum is no capacity; cast unchecked, -1 would become a size of about four
        // billion.
        const int v = max->toInt32(&ok);
        ok = ok && v >= 0;
        *capacity = ok ? static_cast<u32>(v) : 0;
    }
    return ok;
}

} // namespace

// A constructor cannot return a status, so it goes through result, preset to a failure until the
// last step is done. If a step fails, the state stays STATE_NONE and the building calls refuse.
// Without a result pointer nothing is set up at all. The node factory must come before the top
// collection, which is made from it.
Root::Root(u32* result, SharedMemWrapper* nodes, SharedMemWrapper* values, SharedMemWrapper* lists,
           const char* functionName, u32 maxCollections, u32 maxParameters, u32 stringSize)
    : m_flags(0), m_state(STATE_NONE), m_nodeWrapper(nodes), m_valueWrapper(values), m_listWrapper(lists),
      m_top(nullptr), m_depth(0), m_valueArea(nullptr), m_valueSize(0), m_originArea(nullptr), m_originSize(0),
      m_pluginSlots(nullptr), m_pluginSlotCount(0), m_pluginCount(0), m_collectionCount(0), m_parameterCount(0)
{
    if (result == nullptr) {
        return;
    }
    *result = MMS_ERR_MISSING;
    if (klib_failed(m_subscribers.createMemoryArea(lists))) {
        return;
    }
    bool pooled = false;
    if (klib_failed(m_nodeFactory.createMemoryArea(&pooled, nodes, maxCollections, maxParameters))) {
        return;
    }
    // The destructor needs to know this to choose how the tree is released.
    if (pooled) {
        m_flags |= POOLED_NODES;
    }
    if (klib_failed(m_strings.createMemoryArea(nodes, stringSize))) {
        return;
    }
    if (klib_failed(createTopCollection(functionName))) {
        return;
    }
    m_state = STATE_BUILDING;
    *result = 0;
}

// Plugins go first, while the tree and the areas still exist, then nodes, values and lists. Each
// part is given back only if its BORROWED flag is clear, since borrowed memory belongs to someone
// else.
Root::~Root()
{
    if (m_pluginSlots != nullptr && (m_flags & BORROWED_PLUGINS) == 0) {
        for (u32 i = 0; i < m_pluginSlotCount; ++i) {
            if (ILinkPlugin* plugin = m_pluginSlots[i].plugin) {
                // The root deletes the wrapper but not the plugin. The wrapper is already gone
                // when detached runs, so a plugin must not use it there.
                delete plugin->getCollWrapper();
                (void)plugin->detached(); // the root goes away: a plugin's answer changes nothing
            }
        }
        mmsFree(m_pluginSlots);
    }
    // The tree is walked before the factory is destroyed, because the walk still reads the nodes.
    // Pooled nodes release just their items; the others are released as a whole tree.
    if ((m_flags & BORROWED_NODES) == 0) {
        if (m_top != nullptr) {
            if ((m_flags & POOLED_NODES) != 0) {
                m_top->releaseItems(m_nodeWrapper);
            } else {
                m_top->releaseNodeTree(m_nodeWrapper);
            }
        }
        m_nodeFactory.destroy(m_nodeWrapper);
        m_tagInfo.destroy(m_nodeWrapper);
        m_strings.destroy(m_nodeWrapper);
    }
    m_top = nullptr;
    if (m_valueArea != nullptr && (m_flags & BORROWED_VALUES) == 0 && m_valueWrapper != nullptr) {
        m_valueWrapper->free(m_valueArea);
    }
    // The origin bytes came from the list wrapper, not the value wrapper, and must go back to the
    // same one.
    if ((m_flags & BORROWED_LISTS) == 0 && m_listWrapper != nullptr) {
        if (m_originArea != nullptr) {
            m_listWrapper->free(m_originArea);
        }
        (void)m_subscribers.clear(m_listWrapper); // fails only without a wrapper
    }
}

const char* Root::getTopName() const
{
    return m_top != nullptr ? m_top->name() : nullptr;
}

u32 Root::getStatus(u8* status) const
{
    if (status == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *status = m_state;
    return 0;
}

// Has no state check because the constructor calls it before the state becomes STATE_BUILDING. A
// second top collection is refused.
u32 Root::createTopCollection(const char* name)
{
    if (m_top != nullptr) {
        return MMS_ERR_EXISTS;
    }
    m_top = m_nodeFactory.create(name, 1);
    return m_top != nullptr ? 0 : MMS_ERR_MEMORY;
}

// Makes a node that belongs to no parent yet; addCollectionFast hangs it into the tree.
u32 Root::createCollection(Collection** out, const char* name, u32 arraySize)
{
    if (m_state != STATE_BUILDING || m_top == nullptr) {
        return MMS_ERR_STATE;
    }
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = m_nodeFactory.create(name, arraySize);
    return *out != nullptr ? 0 : MMS_ERR_MEMORY;
}

// Like createCollection, this leaves the node outside the tree. For a string parameter, addPrmFast
// passes def and nominal as pool offsets, not as texts.
u32 Root::createParameter(Parameter** out, const char* name, u32 arraySize, u32 type, KVariant* min, KVariant* max,
                          KVariant* def, KVariant* step, KVariant* nominal, u32 unitOffset, u32 unitLength, u32 scaling,
                          u32 kind)
{
    if (m_state != STATE_BUILDING || m_top == nullptr) {
        return MMS_ERR_STATE;
    }
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = m_nodeFactory.create(name, arraySize, type, min, max, def, step, nominal, unitOffset, unitLength, scaling,
                                kind);
    return *out != nullptr ? 0 : MMS_ERR_MEMORY;
}

// The parent is given by definition indices without array channels; n = 0 means the top
// collection, and then parentAddr may be null.
u32 Root::addCollectionFast(u32* index, const u32* parentAddr, u32 n, const char* name, u32 arraySize)
{
    if (n != 0 && parentAddr == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    Collection* node = nullptr;
    const u32 created = createCollection(&node, name, arraySize);
    if (klib_failed(created)) {
        return created;
    }
    const T_FAST_ADDRESS parent{parentAddr, nullptr, n};
    const u32 status = m_top->addCollection(index, m_nodeWrapper, node, &parent, 0);
    // The node was the last one created, so a failed insertion can take it back from the end of
    // the factory. It must be released only when the factory reports that it removed it.
    if (klib_failed(status)) {
        if (m_nodeFactory.removeLastItem(m_nodeWrapper) == MMS_FOUND) {
            node->release();
        }
    }
    return status;
}

// Resolves the parent's text to indices and goes on as addCollectionFast; the building condition
// is handed along with the text.
u32 Root::addCollection(u32* index, const char* parentText, u32 len, const char* name, u32 arraySize)
{
    return viaText(m_state == STATE_BUILDING && m_top != nullptr, parentText, len, [&](const AddressHolder& parent) {
        return addCollectionFast(index, parent.index, parent.depth, name, arraySize);
    });
}

u32 Root::addPrmFast(u32* index, const u32* parentAddr, u32 n, const char* name, u32 arraySize, u32 type, KVariant* min,
                     KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit, u32 unitSize,
                     u32 scaling, u32 kind)
{
    if (n != 0 && parentAddr == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // createParameter checks this again, but by then texts would already be in the string pool.
    // Checking here keeps a call in the wrong state from using up pool space.
    if (m_state != STATE_BUILDING || m_top == nullptr) {
        return MMS_ERR_STATE;
    }
    // Without a unit both numbers stay 0, and that is what the node gets.
    u32 unitOffset = 0;
    u32 unitLength = 0;
    if (unit != nullptr && unitSize != 0 &&
        klib_failed(m_strings.createStringPool(&unitOffset, &unitLength, unit, unitSize, false))) {
        return MMS_ERR_MEMORY;
    }
    // A string parameter keeps its default and nominal texts in the pool and holds their offsets;
    // an empty text (or one without capacity to go into) is no default.
    KVariant defOffset;
    KVariant nominalOffset;
    u32 capacity = 0;
    if (type == MMS_TYPE_STRING) {
        const bool hasCapacity = readCapacity(max, &capacity);
        // Default and nominal get the same treatment, so one loop handles both. The replacement
        // variants are locals of this function and last until the node has been created.
        KVariant* texts[2] = {def, nominal};
        KVariant* offsets[2] = {&defOffset, &nominalOffset};
        for (int i = 0; i < 2; ++i) {
            KVariant* text = texts[i];
            // Cleared in advance, so each text skipped below reaches the node as a missing
            // attribute.
            texts[i] = nullptr;
            bool ok = false;
            const char* chars = text != nullptr ? text->toString(&ok) : nullptr;
            if (!ok || chars == nullptr || chars[0] == '\0' || !hasCapacity || capacity == 0) {
                continue;
            }
            u32 offset = 0;
            u32 length = 0;
            // The size passed is the parameter's capacity and not the length of the text. With a
            // maximum of 16 and the default "ABC", 16 is passed.
            if (klib_failed(m_strings.createStringPool(&offset, &length, chars, capacity, true))) {
                return MMS_ERR_ARGUMENT;
            }
            offsets[i]->setUInt32(offset);
            texts[i] = offsets[i];
        }
        // From here on def and nominal are uint32 offsets or null; the caller's variants are left
        // unchanged.
        def = texts[0];
        nominal = texts[1];
    }
    Parameter* node = nullptr;
    const u32 created = createParameter(&node, name, arraySize, type, min, max, def, step, nominal, unitOffset,
                                        unitLength, scaling, kind);
    if (klib_failed(created)) {
        return created;
    }
    const T_FAST_ADDRESS parent{parentAddr, nullptr, n};
    const u32 status = m_top->addPrm(index, m_nodeWrapper, node, &parent, 0);
    if (klib_failed(status)) {
        if (m_nodeFactory.removeLastItem(m_nodeWrapper) == MMS_FOUND) {
            node->release();
        }
    }
    return status;
}

u32 Root::addPrm(u32* index, const char* parentText, u32 len, const char* name, u32 arraySize, u32 type, KVariant* min,
                 KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit, u32 unitSize,
                 u32 scaling, u32 kind)
{
    return viaText(m_state == STATE_BUILDING && m_top != nullptr, parentText, len, [&](const AddressHolder& parent) {
        return addPrmFast(index, parent.index, parent.depth, name, arraySize, type, min, max, def, step, nominal, unit,
                          unitSize, scaling, kind);
    });
}

// Nothing is deleted in any state. While building the answer is MMS_ERR_UNSUPPORTED, otherwise
// MMS_ERR_STATE; a length without an address is refused before that. The other three delete calls
// end here too.
u32 Root::delCollectionFast(const u32* addr, u32 n)
{
    if (n != 0 && addr == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    return (m_state == STATE_BUILDING && m_top != nullptr) ? MMS_ERR_UNSUPPORTED : MMS_ERR_STATE;
}

u32 Root::delCollection(const char*, u32)
{
    // The empty address passes the argument check, so the answer depends on the state alone; the
    // text is not looked at.
    return delCollectionFast(nullptr, 0);
}

u32 Root::delPrmFast(const u32* addr, u32 n)
{
    return delCollectionFast(addr, n);
}

u32 Root::delPrm(const char*, u32)
{
    return delCollectionFast(nullptr, 0);
}

// The name can be set only while building and read only once the root is ready, so in STATE_LINKED
// neither works. The version follows the same rule.
u32 Root::setDescName(const char* name)
{
    if (m_state != STATE_BUILDING) {
        return MMS_ERR_STATE;
    }
    return m_tagInfo.setProjectName(name);
}

u32 Root::getDescName(char* name) const
{
    if (m_state != STATE_READY) {
        return MMS_ERR_STATE;
    }
    return m_tagInfo.getProjectName(name);
}

u32 Root::setDescVersion(const char* version)
{
    if (m_state != STATE_BUILDING) {
        return MMS_ERR_STATE;
    }
    return m_tagInfo.setProjectVersion(version);
}

u32 Root::getDescVersion(char* version) const
{
    if (m_state != STATE_READY) {
        return MMS_ERR_STATE;
    }
    return m_tagInfo.getProjectVersion(version);
}

// Values come from the value wrapper and origin bytes from the list wrapper, while the subscribers
// are told the sizes of their dirty and import areas. A failure halfway leaves the earlier parts
// in place; memoryBuilder then releases them.
u32 Root::createMainMemory(u32 dataBytes, u32 dirtyBits, u32 importBits)
{
    if (m_valueWrapper == nullptr || m_listWrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (dataBytes == 0 || dirtyBits == 0 || importBits == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // Run again (a layout retried), it replaces what the earlier run made instead of losing it.
    releaseMainMemory();
    m_valueArea = static_cast<u8*>(m_valueWrapper->malloc(dataBytes));
    if (m_valueArea == nullptr) {
        return MMS_ERR_MEMORY;
    }
    // Zeroed memory gives elements without a default a defined content, and text fields the zero
    // padding that storeElement compares against.
    std::memset(m_valueArea, 0, dataBytes);
    m_valueSize = dataBytes;
    u32 status = m_subscribers.setDirtySize(mmsLinkDirtyMemorySize(dirtyBits));
    if (klib_failed(status)) {
        return status;
    }
    status = m_subscribers.setImportFlagSize(mmsLinkDirtyMemorySize(importBits));
    if (klib_failed(status)) {
        return status;
    }
    // One byte per dirty bit, because markElement uses the same element offset for both: 40 dirty
    // bits need 40 origin bytes.
    m_originArea = static_cast<u8*>(m_listWrapper->malloc(dirtyBits));
    if (m_originArea == nullptr) {
        return MMS_ERR_MEMORY;
    }
    std::memset(m_originArea, 0, dirtyBits);
    m_originSize = dirtyBits;
    return 0;
}

// A failed layout gives back what it allocated and forgets the sizes it set, so that it can be
// run again (a build is laid out before anything can borrow these areas).
u32 Root::memoryBuilder(u8 defaults)
{
    const u32 status = layOutMemory(defaults);
    // MMS_ERR_NO_VALUE comes from the last step, when the layout is complete and just the defaults
    // could not all be set, so the memory is kept.
    if (klib_failed(status) && status != MMS_ERR_NO_VALUE) {
        releaseLayout();
    }
    return status;
}

void Root::releaseLayout()
{
    mmsFree(m_pluginSlots);
    m_pluginSlots = nullptr;
    m_pluginSlotCount = 0;
    m_tagInfo.destroy(m_nodeWrapper);
    releaseMainMemory();
}

void Root::releaseMainMemory()
{
    if (m_valueArea != nullptr && (m_flags & BORROWED_VALUES) == 0 && m_valueWrapper != nullptr) {
        m_valueWrapper->free(m_valueArea);
    }
    // Pointers and sizes are reset even where nothing was freed, so a second call finds nothing
    // left to free.
    m_valueArea = nullptr;
    m_valueSize = 0;
    if (m_originArea != nullptr && (m_flags & BORROWED_LISTS) == 0 && m_listWrapper != nullptr) {
        m_listWrapper->free(m_originArea);
    }
    m_originArea = nullptr;
    m_originSize = 0;
    m_subscribers.resetAreaSizes();
}

// The steps build on each other: the offsets give the sizes, the sizes the areas, and the tag area
// must exist before setImportTags gets its pointer. Defaults come last because they are written
// into the finished value area.
u32 Root::layOutMemory(u8 defaults)
{
    if (m_top == nullptr) {
        return MMS_ERR_MISSING;
    }
    // The counters start at 0, and the walk through the tree leaves the totals in them; data,
    // dirty and import then size the main memory, and tag sizes the tag area.
    u32 data = 0, dirty = 0, import = 0, serial = 0, tag = 0, scalar = 0;
    u32 status = m_top->setMemAddrInfo(&data, &dirty, &import, &serial, &tag, &scalar, 0, 0, 0, 0, 0, 0);
    if (klib_failed(status)) {
        // Sizes beyond 32 bits are refused as such; any other layout failure is a missing part.
        return status == MMS_ERR_ARGUMENT ? MMS_ERR_ARGUMENT : MMS_ERR_MISSING;
    }
    m_depth = m_top->getDepth();
    if (klib_failed(createMainMemory(data, dirty, import))) {
        return MMS_ERR_MISSING;
    }
    status = m_tagInfo.createMemoryArea(m_nodeWrapper, tag);
    if (klib_failed(status)) {
        return status;
    }
    status = m_top->setImportTags(m_tagInfo.getTagInfoPointer(), 0);
    if (klib_failed(status)) {
        return status;
    }
    m_tagInfo.createMD5();
    (void)m_top->getCollNodeNum(&m_collectionCount, &m_parameterCount, 0, 0, 1); // fails only for null counters
    // The slots are indexed by collection number, so the collections have to be counted first.
    m_pluginSlots = static_cast<ProcessOption*>(mmsMalloc(m_collectionCount * static_cast<u32>(sizeof(ProcessOption))));
    if (m_pluginSlots == nullptr) {
        return MMS_ERR_MEMORY;
    }
    // A null plugin marks an empty slot; the destructor relies on this to pass over collections
    // without one.
    std::memset(m_pluginSlots, 0, m_collectionCount * sizeof(ProcessOption));
    m_pluginSlotCount = m_collectionCount;
    if (defaults != 0 && klib_failed(m_top->setDefaultPrms(m_valueArea, &m_strings, 0))) {
        return MMS_ERR_NO_VALUE;
    }
    return 0;
}

// Lays out the memory but stops before the ready state; finishBuild completes the step. Calling it
// again while linked does nothing and succeeds, but once the root is ready it is a state error.
u32 Root::linkBuild(u8 setDefaults)
{
    if (m_state == STATE_LINKED) {
        return 0;
    }
    if (m_state != STATE_BUILDING) {
        return MMS_ERR_STATE;
    }
    const u32 status = memoryBuilder(setDefaults);
    // Missing defaults do not hold back the state change: the caller sees MMS_ERR_NO_VALUE, yet
    // the root is linked and a second call returns 0.
    if (!klib_failed(status) || status == MMS_ERR_NO_VALUE) {
        m_state = STATE_LINKED;
    }
    return status;
}

// Reaches the ready state from building, with a layout, or from linked, without one. In the second
// case setDefaults has no effect, since linkBuild has already dealt with the defaults. A root that
// is ready already answers MMS_FOUND, not 0.
u32 Root::finishBuild(u8 setDefaults)
{
    if (m_state == STATE_READY) {
        return MMS_FOUND;
    }
    if (m_state == STATE_LINKED) {
        m_state = STATE_READY;
        return 0;
    }
    if (m_state != STATE_BUILDING) {
        return MMS_ERR_STATE;
    }
    const u32 status = memoryBuilder(setDefaults);
    if (!klib_failed(status) || status == MMS_ERR_NO_VALUE) {
        m_state = STATE_READY;
    }
    return status;
}

u32 Root::attachOrderedNotify(void* receiver)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // The notifier's own status is not passed on; a receiver it refuses gives 2, so callers should
    // compare the result with 0.
    return klib_failed(m_orderNotify.attach(receiver)) ? 2 : 0;
}

// Needs no particular state. A ring of length 0 is refused before the list is touched.
u32 Root::subscribe(u32 modeFlags, u32 subscribeId, u32 ringLength)
{
    if (ringLength == 0) {
        return MMS_ERR_ARGUMENT;
    }
    return m_subscribers.append(m_listWrapper, modeFlags, subscribeId, ringLength);
}

// Returns 0 whatever erase finds, so the caller does not learn whether the id was subscribed.
u32 Root::unsubscribe(u32 subscribeId)
{
    m_subscribers.erase(m_listWrapper, subscribeId);
    return 0;
}

} // namespace MMS
