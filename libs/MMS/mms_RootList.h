#pragma once
// The roots of one memory under their entry names, in the order they were appended, with the
// three memory wrappers every root of the list allocates through (node, value and list memory).
// The entry name is the key by which the memory finds a root; the root's function name (its top
// collection's name) is given separately and may differ. The list takes no lock: its memory's
// owner changes it under the control lock.
#include "SharedInterfaces/mms_ISharedMemory.h"
#include "MMS/mms_Root.h"
#include "MMS/mms_sharedRootInfo.h"

namespace MMS {

class RootList {
public:
    MMS_DECLARE_ALLOCATOR

    // *result 0, or MMS_ERR_MISSING when a wrapper could not be made.
    RootList(u32* result, ISharedMemory* nodes, ISharedMemory* values, ISharedMemory* lists);
    virtual ~RootList();
    RootList(const RootList&) = delete;
    RootList& operator=(const RootList&) = delete;

    // A new root in build state; MMS_ERR_MEMORY without memory, MMS_ERR_EXISTS for a taken name,
    // MMS_ERR_ARGUMENT for a name not of 1..23 characters, else the root's construction result.
    [[nodiscard]] u32 append(const char* entryName, const char* functionName, u32 maxCollections, u32 maxParameters,
                             u32 stringSize);
    // A restored copy of another root.
    [[nodiscard]] u32 append(const char* entryName, const sharedRootInfo& info);
    // A root joined to another root's areas.
    [[nodiscard]] u32 append(const char* entryName, const sharedRootInfo& info, u8 jointMode, bool recovery);
    // Deletes the entry and its root; 0 also when there is none (MMS_ERR_ARGUMENT for a null name).
    u32 destroy(const char* entryName);
    // Always 0.
    u32 clear();

    Root* get(const char* entryName) const; // null for a null or absent name
    Root* get(u32 index) const;             // null beyond the last entry
    Root* front() const;
    u32 getNum() const { return m_count; }
    // Copies the 24-byte name field of the entry at index (MMS_ERR_NO_NODE beyond the last).
    [[nodiscard]] u32 getIdentifier(char* name24, u32 index) const;

private:
    struct Entry {
        Entry* previous;
        Entry* next;
        Root* root;
        char name[MMS_NAME_SIZE];
    };

    template <typename Make>
    [[nodiscard]] u32 appendRoot(const char* entryName, Make make);
    Entry* find(const char* entryName) const;
    Entry* at(u32 index) const;
    void unlink(Entry* entry);

    SharedMemWrapper* m_nodes;
    SharedMemWrapper* m_values;
    SharedMemWrapper* m_lists;
    Entry* m_head;
    Entry* m_tail;
    u32 m_count;
};

} // namespace MMS
