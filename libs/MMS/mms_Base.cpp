// The memory core's state, build operations, roots and subscribers.
#include "MMS/mms_Base.h"

#include <cstring>

namespace MMS {

namespace {

// MMS_ERR_NO_VALUE as a root reports it, possibly with flag bits: built, some defaults missing.
bool isReservation(u32 status)
{
    // Only the KLIB_E_FAIL bits and the low byte take part in the comparison, so a flag set
    // elsewhere in the word does not hide the code.
    return (status & (KLIB_E_FAIL | 0xFFu)) == MMS_ERR_NO_VALUE;
}

} // namespace

// The memory starts as STATUS_BROKEN and turns ready only when the root list was both allocated
// and built without an error. A list whose construction failed stays allocated until the
// destructor, so a non-null m_rootList does not prove that the memory can be used.
Base::Base(IEventFlagTrigger* trigger, ISharedMemory* nodes, ISharedMemory* values, ISharedMemory* lists)
    : m_status(STATUS_BROKEN), m_rootList(nullptr), m_trigger(trigger), m_subscribers(nullptr),
      m_lastSubscriber(nullptr)
{
    // Preset to a failure, so a root list that leaves the result unwritten counts as broken.
    u32 result = MMS_ERR_MISSING;
    m_rootList = new (std::nothrow) RootList(&result, nodes, values, lists);
    if (m_rootList != nullptr && !klib_failed(result)) {
        m_status = STATUS_READY;
    }
}

Base::~Base()
{
    // Frees the subscriber records without telling the roots, which are deleted in the next step
    // anyway.
    removeAllTaskInfo();
    delete m_rootList;
    m_rootList = nullptr;
}

// The trigger is borrowed: the destructor does not delete it, so it has to outlive this memory.
IEventFlagTrigger* Base::getEventTrigger()
{
    return m_trigger;
}

// Null, because locking is left to the wrapper around this class.
IMutex* Base::getMutex()
{
    return nullptr;
}

// Answers in every state, STATUS_BROKEN included, so an owner can learn here whether the
// constructor succeeded.
u32 Base::getStatus(u8* status)
{
    if (status == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *status = m_status;
    return 0;
}

// The build state is not checked here; onRoot does that before it calls. Other callers must check
// it themselves and handle a null answer.
Root* Base::searchedRootCollection(const char* root) const
{
    if (m_rootList == nullptr) {
        return nullptr;
    }
    return root == nullptr ? m_rootList->front() : m_rootList->get(root);
}

// A memory may have no trigger: null answers 0, as if the notice had been taken.
u32 Base::sendEventTrigger(IEventFlagTrigger* trigger, u8 flag, u32 subscribeId, T_TASK_LIST* list)
{
    return trigger != nullptr ? trigger->wakeup(flag, subscribeId, list) : 0;
}

void Base::wakeRoot(Root* root, u8 flag, u32 subscribeId)
{
    T_TASK_LIST list{};
    if (root != nullptr && !klib_failed(root->getTaskList(&list))) {
        (void)sendEventTrigger(m_trigger, flag, subscribeId, &list); // the change stands without its notice
    }
}

u32 Base::getRootStatus(const char* root, u8* status)
{
    return onRoot(root, m_status == STATUS_BUILDING || m_status == STATUS_READY,
                  [&](Root* found) { return found->getStatus(status); });
}

u32 Base::startBuild()
{
    // A broken memory cannot be built. Calling this again while building changes nothing, and the
    // roots that exist already are kept.
    if (m_status != STATUS_BUILDING && m_status != STATUS_READY) {
        return MMS_ERR_STATE;
    }
    m_status = STATUS_BUILDING;
    return 0;
}

// Links each root in list order and stays in STATUS_BUILDING, so finishBuild is still needed
// afterwards.
u32 Base::linkBuild(u8 setDefaults)
{
    if (m_status != STATUS_BUILDING) {
        return MMS_ERR_STATE;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    u32 result = 0;
    bool reservation = false;
    for (u32 i = 0; i < m_rootList->getNum(); ++i) {
        Root* root = m_rootList->get(i);
        if (root == nullptr) {
            return MMS_ERR_MISSING;
        }
        result = root->linkBuild(setDefaults);
        // A missing default is only remembered, so the roots behind this one are linked too.
        // Results of 0, MMS_ERR_NO_VALUE, 0 from three roots give MMS_ERR_NO_VALUE; another
        // failure in the second root would end the loop before the third.
        if (result == MMS_ERR_NO_VALUE) {
            reservation = true;
        } else if (klib_failed(result)) {
            return result;
        }
    }
    // Without missing defaults the last root's result is passed on, or 0 for an empty list.
    return reservation ? MMS_ERR_NO_VALUE : result;
}

u32 Base::finishBuild(u8 setDefaults)
{
    // Finishing a memory that is ready already is a success without any work, so no root is woken
    // a second time.
    if (m_status == STATUS_READY) {
        return 0;
    }
    if (m_status != STATUS_BUILDING) {
        return MMS_ERR_STATE;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    bool reservation = false;
    for (u32 i = 0; i < m_rootList->getNum(); ++i) {
        Root* root = m_rootList->get(i);
        if (root == nullptr) {
            return MMS_ERR_MISSING;
        }
        u32 result = root->finishBuild(setDefaults);
        if (isReservation(result)) {
            reservation = true;
            result = 0;
        } else if (klib_failed(result)) {
            return result;
        }
        // Roots without MMS_FOUND in their result receive the known subscribers now. They must be
        // registered before wakeRoot, which addresses the notice to the subscribers it fetches
        // from the root.
        if ((result & MMS_FOUND) == 0) {
            const u32 subscribed = registSubscribeID(root);
            if (klib_failed(subscribed)) {
                return subscribed;
            }
            wakeRoot(root, 1, 0);
        }
    }
    // Reached also when defaults are missing: the memory is then ready for use although the answer
    // is MMS_ERR_NO_VALUE. The early returns above leave it in STATUS_BUILDING.
    m_status = STATUS_READY;
    return reservation ? MMS_ERR_NO_VALUE : 0;
}

// The new root gets no subscribers here; finishBuild registers them later.
u32 Base::createRoot(const char* root, const char* topName, u32 collections, u32 parameters, u32 stringSize)
{
    if (m_status != STATUS_BUILDING) {
        return MMS_ERR_STATE;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    return m_rootList->append(root, topName, collections, parameters, stringSize);
}

template <typename Append>
u32 Base::appendSharedRoot(const char* root, Append append)
{
    if (m_status != STATUS_BUILDING) {
        return MMS_ERR_STATE;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    // The callable runs only behind the two checks above, which is why the lambdas passed in may
    // use m_rootList without testing it.
    const u32 appended = append();
    if (klib_failed(appended)) {
        return appended;
    }
    // append answers a status and not the root, so the new root is looked up by its name.
    Root* made = m_rootList->get(root);
    const u32 subscribed = made != nullptr ? registSubscribeID(made) : MMS_ERR_MISSING;
    if (klib_failed(subscribed)) {
        // Registration may have failed after some subscribers were taken. Removing the root undoes
        // those as well, so no half-subscribed root stays in the list.
        m_rootList->destroy(root);
        return subscribed;
    }
    return appended;
}

u32 Base::addRoot(const char* root, const sharedRootInfo& info)
{
    return appendSharedRoot(root, [&] { return m_rootList->append(root, info); });
}

u32 Base::jointRoot(const char* root, const sharedRootInfo& info, u8 mode)
{
    // Differs from recoveryRoot only in the last argument of append, which is false here and true
    // there.
    return appendSharedRoot(root, [&] { return m_rootList->append(root, info, mode, false); });
}

u32 Base::recoveryRoot(const char* root, const sharedRootInfo& info, u8 mode)
{
    return appendSharedRoot(root, [&] { return m_rootList->append(root, info, mode, true); });
}

// Past the two guards this also ends the build phase, whether or not the root was found. Another
// startBuild is needed before the next change to the structure.
u32 Base::destroyRoot(const char* root)
{
    if (m_status != STATUS_BUILDING) {
        return MMS_ERR_STATE;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    Root* found = searchedRootCollection(root);
    if (found == nullptr) {
        m_status = STATUS_READY;
        return MMS_ERR_NO_NODE;
    }
    // The notice must go out before the subscribers are taken off the root, because wakeRoot gets
    // its addressees from the root itself.
    wakeRoot(found, 1, 0);
    (void)unregistSubscribeID(found); // fails only for a null root; found is not
    if (root != nullptr) {
        m_rootList->destroy(root);
    } else {
        // The list destroys by name, so for a null argument the name of entry 0 is fetched first.
        char first[MMS_NAME_SIZE];
        if (!klib_failed(m_rootList->getIdentifier(first, 0))) {
            m_rootList->destroy(first);
        }
    }
    m_status = STATUS_READY;
    return 0;
}

u32 Base::subscribe(u32 mode, u32 subscribeId, u32 ringLength, bool raise)
{
    if (m_status != STATUS_READY) {
        return MMS_ERR_STATE;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    // Zero cannot be a subscriber's id: finishBuild and destroyRoot pass 0 to wakeRoot when they
    // name no subscriber.
    if (subscribeId == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // An id may be registered once per memory, since unsubscribe finds its record by the id alone.
    for (T_SUBSCRIBE_LIST* entry = m_subscribers; entry != nullptr; entry = entry->next) {
        if (entry->subscribeId == subscribeId) {
            return MMS_ERR_EXISTS;
        }
    }
    // The record is allocated before any root is touched, so running out of memory needs no
    // rollback. It is linked into the list only after all roots have accepted the subscriber.
    T_SUBSCRIBE_LIST* entry = static_cast<T_SUBSCRIBE_LIST*>(mmsMalloc(sizeof(T_SUBSCRIBE_LIST)));
    if (entry == nullptr) {
        return MMS_ERR_MEMORY;
    }
    *entry = T_SUBSCRIBE_LIST{m_lastSubscriber, nullptr, subscribeId, ringLength, mode};
    const u32 roots = m_rootList->getNum();
    for (u32 i = 0; i < roots; ++i) {
        Root* root = m_rootList->get(i);
        const u32 status = root != nullptr ? root->subscribe(mode, subscribeId, ringLength) : MMS_ERR_MISSING;
        if (klib_failed(status)) {
            // Takes back the roots that accepted before the failure: if root 2 refuses, roots 0
            // and 1 are unsubscribed. The record is not linked yet, so freeing it is enough.
            for (u32 k = 0; k < i; ++k) {
                m_rootList->get(k)->unsubscribe(subscribeId);
            }
            mmsFree(entry);
            return status;
        }
    }
    // Appends at the tail. The record's previous pointer was set from m_lastSubscriber when it was
    // filled in, so only the forward link is missing.
    if (m_lastSubscriber != nullptr) {
        m_lastSubscriber->next = entry;
    } else {
        m_subscribers = entry;
    }
    m_lastSubscriber = entry;
    if (raise) {
        for (u32 i = 0; i < roots; ++i) {
            // Every root took the subscriber above, so each knows it.
            (void)m_rootList->get(i)->raiseDirtyFlag(subscribeId);
        }
        // A one-record list naming the new subscriber; the record lies behind a leading word
        // because a cursor of 0 ends a list.
        struct {
            u64 lead;
            T_TASK_ITEM item;
        } record{0, T_TASK_ITEM{0, subscribeId, 0}};
        // The cursor is 8, the size of lead, and so points at item. The record lives on this stack
        // frame, so the trigger must be done with the list when its call returns.
        T_TASK_LIST list{reinterpret_cast<u8*>(&record), sizeof(record.lead)};
        (void)sendEventTrigger(m_trigger, 1, 0, &list); // the subscription stands without its first notice
    }
    return 0;
}

u32 Base::unsubscribe(u32 subscribeId)
{
    if (m_status != STATUS_READY) {
        return MMS_ERR_STATE;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    T_SUBSCRIBE_LIST* entry = m_subscribers;
    while (entry != nullptr && entry->subscribeId != subscribeId) {
        entry = entry->next;
    }
    // An unknown id is a success, so unsubscribing twice does no harm.
    if (entry == nullptr) {
        return 0;
    }
    for (u32 i = 0; i < m_rootList->getNum(); ++i) {
        if (Root* root = m_rootList->get(i)) {
            root->unsubscribe(subscribeId);
        }
    }
    // Unlinks the record at either end or in the middle. For A, B, C, removing B joins A and C;
    // removing the only record sets both m_subscribers and m_lastSubscriber to null.
    if (entry->previous != nullptr) {
        entry->previous->next = entry->next;
    } else {
        m_subscribers = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->previous = entry->previous;
    } else {
        m_lastSubscriber = entry->previous;
    }
    mmsFree(entry);
    return 0;
}

// Stops at the first refusal and leaves the earlier subscriptions on the root; appendSharedRoot
// then destroys that root.
u32 Base::registSubscribeID(Root* root)
{
    if (root == nullptr) {
        return MMS_ERR_MISSING;
    }
    for (T_SUBSCRIBE_LIST* entry = m_subscribers; entry != nullptr; entry = entry->next) {
        const u32 status = root->subscribe(entry->mode, entry->subscribeId, entry->ringLength);
        if (klib_failed(status)) {
            return status;
        }
    }
    return 0;
}

// Detaches this one root only. The subscriber records stay, because the other roots still use
// them.
u32 Base::unregistSubscribeID(Root* root)
{
    if (root == nullptr) {
        return MMS_ERR_MISSING;
    }
    for (T_SUBSCRIBE_LIST* entry = m_subscribers; entry != nullptr; entry = entry->next) {
        root->unsubscribe(entry->subscribeId);
    }
    return 0;
}

// Drops the given record and everything behind it, not just the one: for A, B, C, passing B leaves
// A alone. The roots are not told.
u32 Base::removeTaskInfo(T_SUBSCRIBE_LIST* entry)
{
    if (entry == nullptr) {
        return 0;
    }
    m_lastSubscriber = entry->previous;
    if (entry->previous != nullptr) {
        entry->previous->next = nullptr;
    } else {
        m_subscribers = nullptr;
    }
    while (entry != nullptr) {
        // The link has to be read before the record holding it is freed.
        T_SUBSCRIBE_LIST* next = entry->next;
        mmsFree(entry);
        entry = next;
    }
    return 0;
}

u32 Base::removeAllTaskInfo()
{
    return removeTaskInfo(m_subscribers);
}

// Needs the ready state, unlike the setters below, which work only during a build.
u32 Base::attachOrderedNotify(const char* root, void* setter)
{
    return onReadyRoot(root, [&](Root* found) { return found->attachOrderedNotify(setter); });
}

u32 Base::setDescName(const char* root, const char* name)
{
    return onRoot(root, isExecuting(), [&](Root* found) { return found->setDescName(name); });
}

u32 Base::setDescVersion(const char* root, const char* version)
{
    return onRoot(root, isExecuting(), [&](Root* found) { return found->setDescVersion(version); });
}

// The Fast variants take an address as n numbers, their counterparts as a text of len characters.
// Both forms go to the same root with the same state check.
u32 Base::addCollectionFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize)
{
    return onRoot(root, isExecuting(),
                  [&](Root* found) { return found->addCollectionFast(index, addr, n, name, arraySize); });
}

u32 Base::addCollection(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize)
{
    return onRoot(root, isExecuting(),
                  [&](Root* found) { return found->addCollection(index, text, len, name, arraySize); });
}

u32 Base::addPrmFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize, u32 type,
                     KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit,
                     u32 unitSize, u32 scaling, u32 kind)
{
    return onRoot(root, isExecuting(), [&](Root* found) {
        return found->addPrmFast(index, addr, n, name, arraySize, type, min, max, def, step, nominal, unit, unitSize,
                                 scaling, kind);
    });
}

u32 Base::addPrm(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize, u32 type,
                 KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit,
                 u32 unitSize, u32 scaling, u32 kind)
{
    return onRoot(root, isExecuting(), [&](Root* found) {
        return found->addPrm(index, text, len, name, arraySize, type, min, max, def, step, nominal, unit, unitSize,
                             scaling, kind);
    });
}

// Nodes are never deleted: whatever state the named root is in (a root finished in an earlier
// build phase included), the answer is that deletion is not provided.
u32 Base::delCollectionFast(const char* root, const u32*, u32)
{
    return onRoot(root, isExecuting(), [](Root*) { return MMS_ERR_UNSUPPORTED; });
}

u32 Base::delCollection(const char* root, const char*, u32)
{
    return onRoot(root, isExecuting(), [](Root*) { return MMS_ERR_UNSUPPORTED; });
}

u32 Base::delPrmFast(const char* root, const u32*, u32)
{
    return onRoot(root, isExecuting(), [](Root*) { return MMS_ERR_UNSUPPORTED; });
}

u32 Base::delPrm(const char* root, const char*, u32)
{
    return onRoot(root, isExecuting(), [](Root*) { return MMS_ERR_UNSUPPORTED; });
}

// Copies between roots need the locks of both memories, which only the facade holds.
u32 Base::copyPrm(const char*, IField*, const char*, u8, u32)
{
    return MMS_ERR_MISSING;
}

u32 Base::copyPrm(const char*, const char*, u8, u32)
{
    return MMS_ERR_MISSING;
}

u32 Base::copyPrm(sharedRootInfo* info, const char* root)
{
    return onReadyRoot(root, [&](Root* found) {
        // Tested inside the operation, so a wrong state or a missing root is reported before a
        // null info.
        if (info == nullptr) {
            return MMS_ERR_ARGUMENT;
        }
        // Clears the record first, so a field that copySrcPrm does not fill reads as zero.
        std::memset(info, 0, sizeof(*info));
        return found->copySrcPrm(info);
    });
}

u32 Base::copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) {
        const u32 result = found->copyDstPrm(info, mode);
        // Failures and copies without a change go back as they are and wake nobody.
        if (!mmsChanged(result)) {
            return result;
        }
        T_TASK_LIST list{};
        const u32 fetched = found->getTaskList(&list);
        // Unlike in wakeRoot, a failed fetch is returned to the caller. The copy has been made by
        // then, so this error does not mean that the values are unchanged.
        if (klib_failed(fetched)) {
            return fetched;
        }
        (void)sendEventTrigger(m_trigger, 1, subscribeId, &list); // the copy stands without its notice
        // The change result is reduced to plain success. The u suffix keeps the type equal to the
        // other returns, as the lambda's deduced return type requires.
        return 0u;
    });
}

// Plugins are attached and removed only during a build, but the lookups below also work on a ready
// memory.
u32 Base::appendPluginFast(ILinkPlugin* plugin, const char* root, const u32* addr, u32 n)
{
    return onRoot(root, isExecuting(), [&](Root* found) { return found->appendPluginFast(plugin, addr, n); });
}

u32 Base::appendPlugin(ILinkPlugin* plugin, const char* root, const char* text, u32 len)
{
    return onRoot(root, isExecuting(), [&](Root* found) { return found->appendPlugin(plugin, text, len); });
}

u32 Base::removePluginFast(const char* root, const u32* addr, u32 n)
{
    return onRoot(root, isExecuting(), [&](Root* found) { return found->removePluginFast(addr, n); });
}

u32 Base::removePlugin(const char* root, const char* text, u32 len)
{
    return onRoot(root, isExecuting(), [&](Root* found) { return found->removePlugin(text, len); });
}

u32 Base::getPluginFast(ILinkPlugin** plugin, const char* root, const u32* addr, u32 n)
{
    return onRoot(root, isExecuting() || isReady(), [&](Root* found) { return found->getPluginFast(plugin, addr, n); });
}

u32 Base::getPlugin(ILinkPlugin** plugin, const char* root, const char* text, u32 len)
{
    return onRoot(root, isExecuting() || isReady(), [&](Root* found) { return found->getPlugin(plugin, text, len); });
}

// Built on getPluginFast and so bound to its states. On failure the output is left untouched; a
// successful lookup that yields a null plugin gives 0.
u32 Base::isPluginFast(u8* attached, const char* root, const u32* addr, u32 n)
{
    if (attached == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    ILinkPlugin* plugin = nullptr;
    const u32 status = getPluginFast(&plugin, root, addr, n);
    if (!klib_failed(status)) {
        *attached = plugin != nullptr ? 1 : 0;
    }
    return status;
}

u32 Base::isPlugin(u8* attached, const char* root, const char* text, u32 len)
{
    if (attached == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    ILinkPlugin* plugin = nullptr;
    const u32 status = getPlugin(&plugin, root, text, len);
    if (!klib_failed(status)) {
        *attached = plugin != nullptr ? 1 : 0;
    }
    return status;
}

// Sharing needs a finished memory, whereas addRoot and jointRoot, which take such a record, need
// one that is being built.
u32 Base::shareRootFast(sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->shareRootFast(info, addr, ch, n); });
}

u32 Base::shareRoot(sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->shareRoot(info, text, len, ch, n); });
}

} // namespace MMS
