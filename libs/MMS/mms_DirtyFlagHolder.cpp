/*
 * Keeps the settings of one write and hands them to the task item list with each bit to be marked.
 * The list does the marking; the holder does not own or free it here.
 */
#include "MMS/mms_DirtyFlagHolder.h"

namespace MMS {

DirtyFlagHolder::DirtyFlagHolder(TaskItemList* list, u8 markWriter, u32 subscribeId)
    : DirtyFlagHolder(list, 0, markWriter, subscribeId)
{
}

DirtyFlagHolder::DirtyFlagHolder(TaskItemList* list, u32 subscribeMode, u8 markWriter, u32 subscribeId)
    : m_list(list), m_subscribeMode(subscribeMode), m_markWriter(markWriter), m_subscribeId(subscribeId), m_local(0)
{
}

// Affects later marks only; bits already passed to the list are not revisited.
u32 DirtyFlagHolder::changeSubscribeMode(u32 mask)
{
    m_subscribeMode = mask;
    return 0;
}

u32 DirtyFlagHolder::changeLocalFlagMode(u8 local)
{
    m_local = local != 0 ? 1 : 0;
    return 0;
}

u32 DirtyFlagHolder::set(u32 bit)
{
    if (m_list == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // The local flag goes along only here; the two import markers below do not pass it.
    m_list->setDirtyFlag(m_subscribeMode, bit, m_subscribeId, m_markWriter, m_local);
    return 0;
}

u32 DirtyFlagHolder::setImportFlag(u32 bit)
{
    if (m_list == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    m_list->setImportFlag(m_subscribeMode, bit, m_subscribeId, m_markWriter);
    return 0;
}

u32 DirtyFlagHolder::setImportSearcher(u32 bit)
{
    if (m_list == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    m_list->setImportSearcher(m_subscribeMode, bit, m_subscribeId, m_markWriter);
    return 0;
}

} // namespace MMS
