#pragma once
// One pointer slot per node of a field's roots, addressed by fast address. Each root gets an
// image built from its structure: one block per collection (counts, the collection's own slot,
// one slot per parameter child, then the blocks of its sub-collections), so a node's slot is
// reached by walking child numbers without touching the field again. The link layer hangs its
// member lists from the parameter slots.
#include "MMS/mms_Allocator.h"
#include "MMS/mms_IField.h"
#include "MMS/mms_Types.h"

namespace MMS {

// Head of a collection block: bytes of its parameter slots and of its sub-collection blocks.
struct T_COL_INFO {
    u32 prmBytes;
    u32 childBytes;
};

const u32 SEARCH_TREE_SLOT_SIZE = 8;
// Counts and the collection's own slot.
const u32 SEARCH_TREE_BLOCK_HEAD = sizeof(T_COL_INFO) + SEARCH_TREE_SLOT_SIZE;

// What happens to the slot a walk arrives at. Kind 0 is a collection's own slot (place points at
// the collection block), kind 1 a parameter slot (place points at the slot).
class ICommand {
public:
    struct T_PRM_INFO {
        u8 slot[SEARCH_TREE_SLOT_SIZE];
    };
    static constexpr u8 KIND_COLLECTION = 0;
    static constexpr u8 KIND_PARAMETER = 1;

    [[nodiscard]] virtual u32 execute(u8 kind, void* place) = 0;
    virtual ~ICommand() {}

    // Splits place by kind: the collection block or the parameter slot (the other is null).
    [[nodiscard]] static u32 distinguish(T_COL_INFO** collection, T_PRM_INFO** parameter, u8 kind, void* place);
    // The slot that place and kind name.
    static u8* slotOf(u8 kind, void* place);
    static void* readSlot(const u8* slot);
    static void writeSlot(u8* slot, void* value);
};

class SetCommand : public ICommand {
public:
    explicit SetCommand(void* value) : m_value(value) {}
    [[nodiscard]] u32 execute(u8 kind, void* place) override;

private:
    void* m_value;
};

// A command that records the kind and the value of the slot it reaches.
class RecordingCommand : public ICommand {
public:
    u8 kind = 0;
    void* value = nullptr;

protected:
    // Records kind and value; the slot, or null when place names none.
    u8* record(u8 slotKind, void* place);
};

class GetCommand : public RecordingCommand {
public:
    [[nodiscard]] u32 execute(u8 kind, void* place) override;
};

// Empties the slot.
class UnsetCommand : public RecordingCommand {
public:
    [[nodiscard]] u32 execute(u8 kind, void* place) override;
};

// Fills the slot only when it is empty.
class AssignCommand : public RecordingCommand {
public:
    explicit AssignCommand(void* assigned) : m_value(assigned) {}
    [[nodiscard]] u32 execute(u8 kind, void* place) override;

private:
    void* m_value;
};

class SearchTree {
public:
    MMS_DECLARE_ALLOCATOR

    SearchTree();
    virtual ~SearchTree();
    SearchTree(const SearchTree&) = delete;
    SearchTree& operator=(const SearchTree&) = delete;

    // One entry per root of the field; every root is tried, the first failure is returned.
    [[nodiscard]] u32 initialize(IField* field);
    [[nodiscard]] u32 addRoot(IField* field, const char* root);
    [[nodiscard]] u32 getRootNum(u32* count) const;
    [[nodiscard]] u32 getRootId(char* buf, u32 len, u32 n) const;

    // A null root names the first entry; count 0 the root collection's own slot.
    [[nodiscard]] u32 set(void* value, const char* root, const u32* addr, u32 count);
    [[nodiscard]] u32 get(void** value, u8* kind, const char* root, const u32* addr, u32 count);
    [[nodiscard]] u32 unset(void** value, u8* kind, const char* root, const u32* addr, u32 count);
    [[nodiscard]] u32 assign(void** old, u8* kind, void* value, const char* root, const u32* addr, u32 count);
    // The first occupied slot after the start address in depth-first order (count 0: from the
    // top, the root collection's own slot included); MMS_ERR_NOT_FOUND when none follows.
    [[nodiscard]] u32 search(void** value, u8* kind, u32* outAddr, u32* outDepth, u32 outCapacity, const char* root,
                             const u32* startAddr, u32 startCount) const;
    [[nodiscard]] u32 clear(const char* root);
    // MMS_OK; NOTHING_TO_DELETE on an empty tree; MMS_ERR_ARGUMENT for a name not found.
    static constexpr u32 NOTHING_TO_DELETE = 4;
    [[nodiscard]] u32 deleteRoot(const char* root);
    [[nodiscard]] u32 finalize();

    struct T_ROOT_ENTRY {
        u32 length; // header plus image
        char name[MMS_NAME_SIZE];
        T_ROOT_ENTRY* next;
        // the image follows
    };

private:
    T_ROOT_ENTRY* findEntry(const char* root) const;
    u32 deliver(ICommand& command, const char* root, const u32* addr, u32 count);

    T_ROOT_ENTRY* m_head;
};

// Lays out the block of the collection at holder's path into image; size gets its length.
[[nodiscard]] u32 buildTree(u32* size, u8* image, u32 len, IField* field, const char* root, AddressHolder* holder);
// Walks to the slot of addr and runs the command on it.
[[nodiscard]] u32 deliverToTree(ICommand& command, u8* image, u32 len, const u32* addr, u32 count);
// Empties every slot of the block at image.
[[nodiscard]] u32 cleanUpTree(u8* image, u32 len);

} // namespace MMS
