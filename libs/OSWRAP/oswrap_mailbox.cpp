// Mailboxes: queues of caller-owned messages linked through their first word, one receiver.
#include "OSWRAP/oswrap_table.h"

using namespace oswrap_detail;

namespace {

// Queued messages belong to their senders and are left as they are. False when a close failed.
bool closeMailbox(MailboxRecord& mailbox)
{
    bool closed = mailbox.pipe.close();
    mailbox = MailboxRecord();
    return closed;
}

} // namespace

namespace oswrap_detail {

MailboxRecord sMailBox[OSWRAP_MAX_OBJECT_ID + 1];

void resetMailboxes()
{
    for (MailboxRecord& mailbox : sMailBox) {
        closeMailbox(mailbox);
    }
}

} // namespace oswrap_detail

namespace {

// Sets up a mailbox record; createRecord marks it created.
auto mailboxSetUp(const T_OSWRAP_CMBX* create)
{
    return [create](MailboxRecord& mailbox) {
        if (!mailbox.pipe.open()) {
            return OSWRAP_E_SYS;
        }
        mailbox.head = nullptr;
        mailbox.tail = nullptr;
        copyName(mailbox.name, create->name);
        return OSWRAP_E_OK;
    };
}

// Takes the head message. The wake-up byte stays pending exactly while messages are queued, so
// it is read back when the last message goes, whatever the time-out of the receive was.
T_OSWRAP_MSG* takeHead(MailboxRecord& mailbox)
{
    T_OSWRAP_MSG* message = mailbox.head;
    if (!message) {
        return nullptr;
    }
    mailbox.head = message->next;
    if (!mailbox.head) {
        mailbox.tail = nullptr;
        mailbox.pipe.consume();
    }
    message->next = nullptr;
    return message;
}

} // namespace

OSWRAP_ER oswrap_CreMbx(OSWRAP_ID id, const T_OSWRAP_CMBX* create)
{
    if (!create) {
        return OSWRAP_E_ID;
    }
    return createAtId(sMailBox, OSWRAP_MAX_CRE_OBJECT_ID, id, mailboxSetUp(create));
}

OSWRAP_ER oswrap_AcreMbx(OSWRAP_ID* id, const T_OSWRAP_CMBX* create)
{
    if (!id || !create) {
        return OSWRAP_E_ID;
    }
    return createAtFreeId(sMailBox, OSWRAP_MAX_CRE_OBJECT_ID, id, mailboxSetUp(create));
}

OSWRAP_ER oswrap_DelMbx(OSWRAP_ID id)
{
    return onCreatedRecord(sMailBox, id, OSWRAP_E_NOEXS,
                           [](MailboxRecord& mailbox) { return closeMailbox(mailbox) ? OSWRAP_E_OK : OSWRAP_E_SYS; });
}

OSWRAP_ER oswrap_SndMsg(OSWRAP_ID id, T_OSWRAP_MSG* message)
{
    if (!isTableId(sMailBox, id)) {
        return OSWRAP_E_MBXID;
    }
    if (!message) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    MailboxRecord& mailbox = sMailBox[id];
    if (!mailbox.created) {
        return OSWRAP_E_NOEXS;
    }
    message->next = nullptr;
    if (mailbox.tail) {
        mailbox.tail->next = message;
    } else {
        mailbox.head = message;
    }
    mailbox.tail = message;
    return mailbox.pipe.signal() ? OSWRAP_E_OK : OSWRAP_E_WAKEUP;
}

OSWRAP_ER oswrap_TrcvMsg(T_OSWRAP_MSG** message, OSWRAP_ID id, s32 timeoutMs)
{
    if (!isTableId(sMailBox, id)) {
        return OSWRAP_E_MBXID;
    }
    if (!message) {
        return OSWRAP_E_ID;
    }
    Deadline deadline(timeoutMs);
    ModuleLock lock;
    MailboxRecord& mailbox = sMailBox[id];
    for (;;) {
        if (!mailbox.created) {
            return OSWRAP_E_NOEXS;
        }
        if (T_OSWRAP_MSG* head = takeHead(mailbox)) {
            *message = head;
            return OSWRAP_E_OK;
        }
        OSWRAP_ER waited = waitOnPipe(lock, mailbox.pipe, deadline, false);
        if (waited != OSWRAP_E_OK) {
            return waited;
        }
        if (mailbox.created && !mailbox.head) {
            mailbox.pipe.consume(); // a byte without a message: drop it and wait on
        }
    }
}

OSWRAP_ER oswrap_RcvMsg(T_OSWRAP_MSG** message, OSWRAP_ID id)
{
    return oswrap_TrcvMsg(message, id, OSWRAP_TIMEOUT_FOREVER);
}

OSWRAP_ER oswrap_SndMsgFromISR(OSWRAP_ID id)
{
    if (!isTableId(sMailBox, id)) {
        return OSWRAP_E_MBXID;
    }
    ModuleLock lock;
    return sMailBox[id].created ? OSWRAP_E_NOSPT : OSWRAP_E_NOEXS;
}

OSWRAP_ER oswrap_IsMsgBoxEmpty(OSWRAP_ID id)
{
    if (!isTableId(sMailBox, id)) {
        return OSWRAP_E_STATE;
    }
    // Read under the module lock: the sender changes the queue from another thread.
    ModuleLock lock;
    return sMailBox[id].head ? OSWRAP_E_STATE : OSWRAP_E_OK;
}

OSWRAP_ER oswrap_VinqMbx(OSWRAP_ID* id, const char* name)
{
    return findByName(sMailBox, id, name, OSWRAP_E_NONAME);
}
