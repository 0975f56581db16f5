#pragma once
// The registry of roots that have link collections: one record per root name holding the head
// record of that root's list of collections. Records are freed here; the collections behind a
// head record belong to the link layer.
#include "MMS/mms_Allocator.h"
#include "MMS/mms_LinkTypes.h"

namespace MMS {

class RootLinkList {
public:
    MMS_DECLARE_ALLOCATOR

    struct T_LINK_ROOT_INFO {
        T_LINK_ROOT_INFO* previous;
        T_LINK_ROOT_INFO* next;
        T_LINK_LIST* head; // carries no collection; its next is the root's first collection
        char name[MMS_NAME_SIZE];
    };

    explicit RootLinkList(u32* status);
    virtual ~RootLinkList();
    RootLinkList(const RootLinkList&) = delete;
    RootLinkList& operator=(const RootLinkList&) = delete;

    // 0; MMS_ERR_ARGUMENT null or bad name; MMS_ERR_MEMORY no memory; MMS_ERR_EXISTS the name is registered.
    [[nodiscard]] u32 append(const char* root);
    // Unlinks and frees the named record; 0 also when absent, MMS_ERR_ARGUMENT for a null name.
    u32 destroy(const char* root);
    u32 getLinkNum() const;
    T_LINK_LIST* getLinkIndex(u32 n) const;
    T_LINK_LIST* getLinkList(const char* root) const;
    void clear();

private:
    [[nodiscard]] u32 appendItem(T_LINK_ROOT_INFO* record, const char* root);
    T_LINK_ROOT_INFO* find(const char* root) const;
    void release(T_LINK_ROOT_INFO* record);

    T_LINK_ROOT_INFO* m_first;
    T_LINK_ROOT_INFO* m_last;
};

} // namespace MMS
