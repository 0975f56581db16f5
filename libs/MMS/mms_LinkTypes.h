#pragma once
// Records of parameter links. A root's link collections form a list in ascending link id behind
// a head record; each collection lists its members (parameter elements: node address and one
// channel per level) in ascending address order; each linked parameter node's search-tree slot
// heads a list of member entries, one per linked element of that node.
#include <cstring>

#include "MMS/mms_Types.h"

namespace MMS {

// Four bytes that are a signed 32-bit integer for collections of value kind 4 and a float for
// value kind 0x304.
struct LinkInfoPrivate {
    u8 bytes[4];

    s32 asInt() const
    {
        s32 v;
        std::memcpy(&v, bytes, 4);
        return v;
    }
    float asFloat() const
    {
        float v;
        std::memcpy(&v, bytes, 4);
        return v;
    }
    u32 raw() const
    {
        u32 v;
        std::memcpy(&v, bytes, 4);
        return v;
    }
    void setInt(s32 v) { std::memcpy(bytes, &v, 4); }
    void setFloat(float v) { std::memcpy(bytes, &v, 4); }
    void setRaw(u32 v) { std::memcpy(bytes, &v, 4); }
};

// Value kinds of a link collection.
const u32 LINK_KIND_NONE = 0;
const u32 LINK_KIND_INTEGER = 4;
const u32 LINK_KIND_FLOAT = 0x304;
// Link types: 0 numbers follow by difference, 1 switches of 0/1 toggle.
const u16 LINK_TYPE_DIFFERENCE = 0;
const u16 LINK_TYPE_TOGGLE = 1;

struct T_LINK_ITEM {
    T_LINK_ITEM* previous;
    T_LINK_ITEM* next;
    u32 index[MMS_ADDRESS_LEVELS];
    u32 channel[MMS_ADDRESS_LEVELS];
    u32 depth;
    LinkInfoPrivate value; // the remembered value
    u8* flags;
};

struct T_LINK_COLLECTION {
    T_LINK_ITEM* first;
    u32 linkId;
    u32 valueKind;
    LinkInfoPrivate minimum;
    LinkInfoPrivate maximum;
    LinkInfoPrivate step;
    u16 linkType;
    u16 onOff;
    u8* flags;
};

struct T_LINK_LIST {
    T_LINK_LIST* previous;
    T_LINK_LIST* next;
    T_LINK_COLLECTION* collection;
};

// One linked element of a parameter node, in the list hanging from the node's search-tree slot.
struct T_LINK_TREE_LIST {
    T_LINK_TREE_LIST* previous;
    T_LINK_TREE_LIST* next;
    u32 channel[MMS_ADDRESS_LEVELS];
    T_LINK_COLLECTION* collection;
};

} // namespace MMS
