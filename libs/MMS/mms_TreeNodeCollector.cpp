#include "MMS/mms_TreeNodeCollector.h"

#include <cstring>

#include "KLIB/klib_cfg.h"

namespace MMS {

namespace {
const char kSourcePath[] = "MMS/Core/mms_TreeNodeCollector";
}

TreeNodeCollector::TreeNodeCollector()
    : m_ownsPool(1), m_last(nullptr), m_lastKind(0), m_pool(nullptr), m_poolLength(0), m_usedCollections(0),
      m_maxCollections(0), m_maxParameters(0), m_usedParameters(0)
{
}

// The pool is given back by the root through destroy(), which knows its wrapper.
TreeNodeCollector::~TreeNodeCollector() {}

u32 TreeNodeCollector::createMemoryArea(bool* pooled, SharedMemWrapper* wrapper, u32 maxCollections,
                                        u32 maxParameters)
{
    if (pooled == nullptr || m_ownsPool == 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (maxCollections == 0 && maxParameters == 0) {
        *pooled = false;
        return 0;
    }
    const u64 length = static_cast<u64>(maxCollections) * sizeof(Collection) +
                       static_cast<u64>(maxParameters) * sizeof(Parameter);
    if (length > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 status = allocMemoryPool(wrapper, static_cast<u32>(length));
    if (mmsFailed(status)) {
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
    if (mmsFailed(status)) {
        return status;
    }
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

u32 TreeNodeCollector::destroy(SharedMemWrapper* wrapper) { return releaseMemoryArea(wrapper); }

u8* TreeNodeCollector::nextPlace() const
{
    return m_pool + static_cast<u64>(m_usedCollections) * sizeof(Collection) +
           static_cast<u64>(m_usedParameters) * sizeof(Parameter);
}

Collection* TreeNodeCollector::create(const char* pName, u32 arraySize)
{
    u32 result = MMS_ERR_MISSING;
    if (m_ownsPool == 0) {
        return nullptr;
    }
    if (m_pool == nullptr) {
        Collection* node = new (std::nothrow) Collection(&result, pName, arraySize);
        if (node == nullptr) {
            klib_cfg_dbgbrk(kSourcePath, __LINE__);
            return nullptr;
        }
        if (result != 0) {
            node->release();
            return nullptr;
        }
        return node;
    }
    if (m_usedCollections >= m_maxCollections) {
        return nullptr;
    }
    // Constructed in its slot; a refused node is destroyed in place and its slot cleared.
    u8* place = nextPlace();
    Collection* node = new (place) Collection(&result, pName, arraySize);
    if (result != 0) {
        node->~Collection();
        std::memset(place, 0, sizeof(Collection));
        return nullptr;
    }
    ++m_usedCollections;
    m_last = node;
    m_lastKind = 0;
    return node;
}

Parameter* TreeNodeCollector::create(const char* pName, u32 arraySize, u32 type, KVariant* min, KVariant* max,
                                     KVariant* def, KVariant* step, KVariant* nominal, u32 unitOffset,
                                     u32 unitLength, u32 scaling, u32 kind)
{
    u32 result = MMS_ERR_MISSING;
    if (m_ownsPool == 0) {
        return nullptr;
    }
    if (m_pool == nullptr) {
        Parameter* node = new (std::nothrow) Parameter(&result, pName, arraySize, type, min, max, def, step, nominal,
                                                       unitOffset, unitLength, scaling, kind);
        if (node == nullptr) {
            klib_cfg_dbgbrk(kSourcePath, __LINE__);
            return nullptr;
        }
        if (result != 0) {
            node->release();
            return nullptr;
        }
        return node;
    }
    if (m_usedParameters >= m_maxParameters) {
        return nullptr;
    }
    u8* place = nextPlace();
    Parameter* node = new (place) Parameter(&result, pName, arraySize, type, min, max, def, step, nominal,
                                            unitOffset, unitLength, scaling, kind);
    if (result != 0) {
        node->~Parameter();
        std::memset(place, 0, sizeof(Parameter));
        return nullptr;
    }
    ++m_usedParameters;
    m_last = node;
    m_lastKind = 1;
    return node;
}

u32 TreeNodeCollector::removeLastItem(SharedMemWrapper* wrapper)
{
    if (m_pool == nullptr) {
        return MMS_FOUND;
    }
    if (m_last == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (m_lastKind == 0) {
        Collection* node = static_cast<Collection*>(m_last);
        node->releaseItems(wrapper);
        node->~Collection();
        std::memset(static_cast<void*>(node), 0, sizeof(Collection));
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
