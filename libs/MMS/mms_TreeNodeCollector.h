#pragma once
// The node factory of one root: collections and parameters are constructed one after the other
// in one pool block sized for the declared numbers of nodes (or singly on the MMS allocator when
// both numbers are 0), so a root's tree lies in one contiguous block.
#include "MMS/mms_Collection.h"

namespace MMS {

class TreeNodeCollector {
public:
    TreeNodeCollector();
    virtual ~TreeNodeCollector();
    TreeNodeCollector(const TreeNodeCollector&) = delete;
    TreeNodeCollector& operator=(const TreeNodeCollector&) = delete;

    [[nodiscard]] u32 createMemoryArea(bool* pooled, SharedMemWrapper* wrapper, u32 maxCollections, u32 maxParameters);
    [[nodiscard]] u32 allocMemoryPool(SharedMemWrapper* wrapper, u32 length);
    [[nodiscard]] u32 restore(SharedMemWrapper* wrapper, const void* data, u32 length);
    [[nodiscard]] u32 joint(void* data, u32 length);
    // Both always answer 0.
    u32 destroy(SharedMemWrapper* wrapper);
    u32 releaseMemoryArea(SharedMemWrapper* wrapper);

    // Null when the pool is full, the node refuses its arguments, or the pool was adopted.
    Collection* create(const char* pName, u32 arraySize);
    Parameter* create(const char* pName, u32 arraySize, u32 type, KVariant* min, KVariant* max, KVariant* def,
                      KVariant* step, KVariant* nominal, u32 unitOffset, u32 unitLength, u32 scaling, u32 kind);
    // Takes the last pooled node back; MMS_FOUND when it was not pooled (the caller releases it).
    [[nodiscard]] u32 removeLastItem(SharedMemWrapper* wrapper);

    void* getNodeListPointer() const { return m_pool; }
    u32 getNodeListSize() const { return m_poolLength; }
    u32 getMaxCollNodeNum() const { return m_maxCollections; }
    u32 getMaxPrmNodeNum() const { return m_maxParameters; }
    u32 getUsedCollNodeNum() const { return m_usedCollections; }
    u32 getUsedPrmNodeNum() const { return m_usedParameters; }
    bool isPooled() const { return m_pool != nullptr; }

private:
    u8* nextPlace() const;
    template <typename Node, typename Make>
    Node* place(u32* used, u32 max, u8 kind, const char* failedAssertion, Make make);

    u8 m_ownsPool;
    void* m_last;
    u8 m_lastKind; // 0 collection, 1 parameter
    u8* m_pool;
    u32 m_poolLength;
    u32 m_usedCollections;
    u32 m_maxCollections;
    u32 m_maxParameters;
    u32 m_usedParameters;
};

} // namespace MMS
