/*
 * Constructs a root's collections and parameters in one preallocated pool, or singly on the heap
 * when no pool exists. createMemoryArea sizes the pool, both create overloads go through place,
 * and nextPlace derives the next free slot from the two usage counters. Those counters and the
 * last-node record must therefore change together. A pool that was restored or adopted serves its
 * existing nodes only and takes no new ones.
 */
#include "MMS/mms_TreeNodeCollector.h"

#include <cstring>

#include "KLIB/klib_cfg.h"

namespace MMS {

namespace {
const char kSourcePath[] = "MMS/Core/mms_TreeNodeCollector";
const char kCollectionFailed[] = "!\"MMS_NOTHROW_NEW Collection(pName, arraySize) failed!\"";
const char kParameterFailed[] = "!\"MMS_NOTHROW_NEW Parameter(pName, arraySize) failed!\"";

// A single node that cannot be allocated is a programming error: its assertion text goes to the
// device log, then the debug break.
void reportFailedAllocation(const char* assertion, u32 line)
{
    klib_cfg_devicelog("%s %d: ", kSourcePath, static_cast<int>(line));
    klib_cfg_devicelog("%s\n", assertion);
    klib_cfg_dbgbrk(kSourcePath, line);
}
} // namespace

TreeNodeCollector::TreeNodeCollector()
    : m_ownsPool(1), m_last(nullptr), m_lastKind(0), m_pool(nullptr), m_poolLength(0), m_usedCollections(0),
      m_maxCollections(0), m_maxParameters(0), m_usedParameters(0)
{
}

// The pool is given back by the root through destroy(), which knows its wrapper.
TreeNodeCollector::~TreeNodeCollector() {}

u32 TreeNodeCollector::createMemoryArea(bool* pooled, SharedMemWrapper* wrapper, u32 maxCollections, u32 maxParameters)
{
    // m_ownsPool is 0 only while an adopted pool is held; releaseMemoryArea sets it back to 1.
    if (pooled == nullptr || m_ownsPool == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // With no declared nodes there is no pool, which makes place construct each node singly.
    if (maxCollections == 0 && maxParameters == 0) {
        *pooled = false;
        return 0;
    }
    const u64 length =
        static_cast<u64>(maxCollections) * sizeof(Collection) + static_cast<u64>(maxParameters) * sizeof(Parameter);
    // The product is formed in 64 bits because allocMemoryPool takes a 32-bit length; a cut-off
    // value would give a pool smaller than the declared node counts.
    if (length > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 status = allocMemoryPool(wrapper, static_cast<u32>(length));
    if (klib_failed(status)) {
        return status;
    }
    m_maxCollections = maxCollections;
    m_maxParameters = maxParameters;
    *pooled = true;
    return 0;
}

u32 TreeNodeCollector::allocMemoryPool(SharedMemWrapper* wrapper, u32 length)
{
    if (m_pool != nullptr) {
        return MMS_ERR_EXISTS;
    }
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    u8* pool = static_cast<u8*>(wrapper->malloc(length));
    if (pool == nullptr) {
        return MMS_ERR_MEMORY;
    }
    std::memset(pool, 0, length);
    m_pool = pool;
    m_poolLength = length;
    m_ownsPool = 1;
    return 0;
}

u32 TreeNodeCollector::restore(SharedMemWrapper* wrapper, const void* data, u32 length)
{
    if (data == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 status = allocMemoryPool(wrapper, length);
    if (klib_failed(status)) {
        return status;
    }
    // The maximum counts stay 0 after a restore, so place finds the pool full and creates nothing
    // in it.
    std::memcpy(m_pool, data, length);
    return 0;
}

u32 TreeNodeCollector::joint(void* data, u32 length)
{
    if (data == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_pool != nullptr) {
        return MMS_ERR_EXISTS;
    }
    m_pool = static_cast<u8*>(data);
    m_poolLength = length;
    // Marks the memory as the caller's: releaseMemoryArea will not free it, and place refuses to
    // build in it.
    m_ownsPool = 0;
    return 0;
}

u32 TreeNodeCollector::releaseMemoryArea(SharedMemWrapper* wrapper)
{
    if (m_pool != nullptr && m_ownsPool != 0 && wrapper != nullptr) {
        wrapper->free(m_pool);
    }
    m_pool = nullptr;
    m_poolLength = 0;
    m_last = nullptr;
    m_usedCollections = 0;
    m_usedParameters = 0;
    m_maxCollections = 0;
    m_maxParameters = 0;
    m_ownsPool = 1;
    return 0;
}

u32 TreeNodeCollector::destroy(SharedMemWrapper* wrapper)
{
    return releaseMemoryArea(wrapper);
}

// Both kinds share one sequence in order of creation, so the position is the sum of both used
// sizes, whatever the mix. This holds only while nodes are removed from the end.
u8* TreeNodeCollector::nextPlace() const
{
    return m_pool + static_cast<u64>(m_usedCollections) * sizeof(Collection) +
           static_cast<u64>(m_usedParameters) * sizeof(Parameter);
}

// Makes a node singly on the MMS allocator, or constructs it in the next slot of the pool; a
// refused node is destroyed again (in place, its slot cleared and not counted).
template <typename Node, typename Make>
Node* TreeNodeCollector::place(u32* used, u32 max, u8 kind, const char* failedAssertion, Make make)
{
    // Preset to a failure, so a node counts as accepted only when its constructor has written 0.
    u32 result = MMS_ERR_MISSING;
    if (m_ownsPool == 0) {
        return nullptr;
    }
    // Single nodes are neither counted nor recorded in m_last; their caller has to release them.
    if (m_pool == nullptr) {
        Node* node = make(nullptr, &result);
        if (node == nullptr) {
            reportFailedAllocation(failedAssertion, __LINE__);
            return nullptr;
        }
        if (result != 0) {
            node->release();
            return nullptr;
        }
        return node;
    }
    // Each kind has its own limit: free parameter slots cannot be used for collections. Together
    // the limits keep nextPlace inside the pool.
    if (*used >= max) {
        return nullptr;
    }
    u8* slot = nextPlace();
    Node* node = make(slot, &result);
    if (result != 0) {
        // The slot belongs to the pool, so only the destructor runs and no memory is freed.
        // Because *used has not moved yet, the next node reuses this slot.
        node->~Node();
        std::memset(slot, 0, sizeof(Node));
        return nullptr;
    }
    ++*used;
    m_last = node;
    m_lastKind = kind;
    return node;
}

Collection* TreeNodeCollector::create(const char* pName, u32 arraySize)
{
    // The 0 here and the 1 in the parameter overload are the values of m_lastKind, by which
    // removeLastItem picks the type to destroy. Only the heap branch can yield null.
    return place<Collection>(&m_usedCollections, m_maxCollections, 0, kCollectionFailed, [&](u8* slot, u32* result) {
        return slot != nullptr ? new (slot) Collection(result, pName, arraySize)
                               : new (std::nothrow) Collection(result, pName, arraySize);
    });
}

Parameter* TreeNodeCollector::create(const char* pName, u32 arraySize, u32 type, KVariant* min, KVariant* max,
                                     KVariant* def, KVariant* step, KVariant* nominal, u32 unitOffset, u32 unitLength,
                                     u32 scaling, u32 kind)
{
    return place<Parameter>(&m_usedParameters, m_maxParameters, 1, kParameterFailed, [&](u8* slot, u32* result) {
        return slot != nullptr ? new (slot) Parameter(result, pName, arraySize, type, min, max, def, step, nominal,
                                                      unitOffset, unitLength, scaling, kind)
                               : new (std::nothrow) Parameter(result, pName, arraySize, type, min, max, def, step,
                                                              nominal, unitOffset, unitLength, scaling, kind);
    });
}

u32 TreeNodeCollector::removeLastItem(SharedMemWrapper* wrapper)
{
    if (m_pool == nullptr) {
        return MMS_FOUND;
    }
    if (m_last == nullptr) {
        // Just one node is remembered, so a second removal without a create in between ends here.
        return MMS_ERR_MISSING;
    }
    if (m_lastKind == 0) {
        Collection* node = static_cast<Collection*>(m_last);
        // The child-list arrays lie outside the pool, so releaseItems gets the wrapper while the
        // node is still alive.
        node->releaseItems(wrapper);
        node->~Collection();
        std::memset(static_cast<void*>(node), 0, sizeof(Collection));
        // Lowering the counter is what frees the slot, since nextPlace computes from it.
        --m_usedCollections;
    } else {
        Parameter* node = static_cast<Parameter*>(m_last);
        node->~Parameter();
        std::memset(static_cast<void*>(node), 0, sizeof(Parameter));
        --m_usedParameters;
    }
    m_last = nullptr;
    return 0;
}

} // namespace MMS
