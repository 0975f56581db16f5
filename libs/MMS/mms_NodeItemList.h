#pragma once
// The child list of a collection: a count and an array of node offsets, the array's and the
// nodes' offsets both relative to the list itself, so a tree stays valid wherever it is mapped.
#include "MMS/mms_SharedMemWrapper.h"

namespace MMS {

class NodeItemList {
public:
    NodeItemList() : m_count(0), m_reserved(0), m_array(0) {}

    // MMS_ERR_MISSING without wrapper, MMS_ERR_ARGUMENT for a null node, MMS_ERR_MEMORY when the array cannot grow.
    [[nodiscard]] u32 append(SharedMemWrapper* wrapper, void* node);
    u32 getNum() const { return m_count; }
    void* get(u32 index) const; // null beyond the count
    // Always 0 (without wrapper the list is only forgotten).
    u32 clear(SharedMemWrapper* wrapper);
    // This list is a byte copy of original at another address: it gets its own copy of the
    // offset array (the node offsets stay valid when the nodes were copied along). On failure
    // the list is left empty.
    [[nodiscard]] u32 copyArrayOf(SharedMemWrapper* wrapper, const NodeItemList& original);

private:
    s64* array() const;

    u32 m_count;
    [[maybe_unused]] u32 m_reserved; // keeps the offset below 8-byte aligned
    s64 m_array;
};

} // namespace MMS
