// The linked memory facade: construction and teardown around the search tree, the build's
// closing step that fills the tree, and the link operations under both locks.
#include "MMS/mms_LinkField.h"

namespace MMS {

// Forwards link work to m_core, holding both locks until the core's status has been computed, and
// ties the search tree to the life of the object. The constructor hands the base the address of
// m_searchTree before that member is constructed, so the base may store the pointer but must not
// use it yet. finishBuild later fills the tree, which is what makes a root's links reachable, so
// it has to run before links are used under that root. The destructor body clears the links while
// the tree and the core are both still alive.
LinkField::LinkField(IEventFlagTrigger* trigger, IEventFlagTrigger* linkTrigger, IMutex* mutex, ISharedMemory* nodes,
                     ISharedMemory* values, ISharedMemory* lists)
    : LockedField<LinkBase>(mutex, trigger, linkTrigger, nodes, values, lists, &m_searchTree)
{
}

// The links go while the tree they hang from still exists; then the tree, then the core.
LinkField::~LinkField()
{
    (void)m_core.clearAllLink(); // going away: nothing to report to
}

// Runs the core's build first and enters the roots in the search tree second, because the tree
// takes its roots from the built core. The caller sees the build's status only.
u32 LinkField::finishBuild(u8 setDefaults)
{
    // One lock spans both steps, so no link operation can slip in after the build and find a root
    // that the tree does not hold yet.
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    const u32 status = m_core.finishBuild(setDefaults);
    // The tree is filled on success and also on MMS_ERR_NO_VALUE, which is exempted from the
    // failure test. Any other failure leaves the tree as it was.
    if (!klib_failed(status) || status == MMS_ERR_NO_VALUE) {
        // A root the tree cannot take has no links to look up; the build itself stands.
        (void)m_searchTree.initialize(&m_core);
    }
    // MMS_ERR_NO_VALUE is passed on unchanged, so a caller can receive it although the tree step
    // has run.
    return status;
}

u32 LinkField::linkSubscribe(u32 subscribeId, u32 unused, bool raise)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.linkSubscribe(subscribeId, unused, raise);
}

u32 LinkField::linkUnsubscribe(u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.linkUnsubscribe(subscribeId);
}

u32 LinkField::linkHndlOpen(u32* handle)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.linkHndlOpen(handle);
}

u32 LinkField::linkHndlClose(u32 handle)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.linkHndlClose(handle);
}

u32 LinkField::createLink(u32* linkId, const char* root, u32 handle, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.createLink(linkId, root, handle, markWriter, subscribeId);
}

// linkId, handle and subscribeId are all u32, so the compiler accepts them in the wrong order.
// createLink also differs, with its output ahead of root.
u32 LinkField::deleteLink(const char* root, u32 linkId, u32 handle, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.deleteLink(root, linkId, handle, markWriter, subscribeId);
}

u32 LinkField::addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                          u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.addLinkPrm(root, linkId, addr, ch, depth, handle, markWriter, subscribeId);
}

u32 LinkField::removeLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                             u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.removeLinkPrm(root, linkId, addr, ch, depth, handle, markWriter, subscribeId);
}

u32 LinkField::setLinkOnOff(const char* root, u32 linkId, u16 onOff, u32 handle, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.setLinkOnOff(root, linkId, onOff, handle, markWriter, subscribeId);
}

// Even this read takes both locks, as setLinkOnOff does, so the two cannot overlap.
u32 LinkField::getLinkOnOff(u16* onOff, const char* root, u32 linkId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.getLinkOnOff(onOff, root, linkId);
}

u32 LinkField::setLinkType(const char* root, u32 linkId, u16 type, u32 handle, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.setLinkType(root, linkId, type, handle, markWriter, subscribeId);
}

u32 LinkField::getLinkType(u16* type, const char* root, u32 linkId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.getLinkType(type, root, linkId);
}

u32 LinkField::getNumOfLink(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.getNumOfLink(count, root);
}

u32 LinkField::getNumOfLinkPrm(u32* count, const char* root, u32 linkId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.getNumOfLinkPrm(count, root, linkId);
}

// The index counts against the links present during this call; a createLink or deleteLink may
// follow as soon as the lock is gone.
u32 LinkField::cnvIndexToLinkID(u32* linkId, const char* root, u32 index)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.cnvIndexToLinkID(linkId, root, index);
}

u32 LinkField::getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity, const char* root,
                               u32 linkId, u32 index)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.getLinkItemInfo(addr, ch, depth, value, capacity, root, linkId, index);
}

u32 LinkField::isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength, const u32* ch, u32 depth,
                             u8 clear, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.isLinkChanged(changed, root, text, textLength, ch, depth, clear, subscribeId);
}

u32 LinkField::isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch, u32 depth, u8 clear,
                                 u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.isLinkChangedFast(changed, root, linkAddr, ch, depth, clear, subscribeId);
}

} // namespace MMS
