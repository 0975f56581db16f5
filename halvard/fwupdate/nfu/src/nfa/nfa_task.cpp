/*
 * Keeps tasks in two doubly linked lists sorted by priority and runs them in passes.
 * nfa_task_create links into the run list without a lock, while nfa_task_safe_create fills a side
 * list under the mutex, which nfa_task_run later empties into the run list. Deleting runs the
 * destructor and swaps the procedure for NFA_TASK_STATE_KILL; the memory goes in the sweep after
 * the procedures, so tasks may delete themselves or others while the list is being walked.
 * nfa_task_init must come before the first pass, and nfa_task_exit frees what is left.
 */
#include "fwupdate/nfu/src/nfa/nfa_task.h"

#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_mutex.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// A list between two sentinels; the tail sentinel's priority is above every task's.
struct TaskList {
    nfa_tcb_t head;
    nfa_tcb_t tail;
};

TaskList m_run_list;
TaskList m_tmp_list;
// Atomic because nfa_task_safe_create changes it from other threads before it takes the mutex.
std::atomic<u32> m_nfa_tcb_num{0};
NFA_MUTEX m_mutex = nullptr;

// As strncpy into a name field: the field is not terminated when the name fills it.
void copy_name(char (&field)[NFA_TASK_NAME_SIZE], const char* name)
{
    // The field is cleared first, so a shorter name ends in zeros. A name of 40 characters is cut
    // to 32 and has no terminator, which is why printing goes through TaskName.
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, name, strnlen(name, sizeof(field)));
}

// Drops whatever the list held without freeing it, so a list with tasks must go through
// nfa_task_exit first.
void reset_list(TaskList& list, const char* head_name, const char* tail_name)
{
    std::memset(&list, 0, sizeof(list));
    copy_name(list.head.name, head_name);
    copy_name(list.tail.name, tail_name);
    list.tail.prio = 0xFFFFFFFFu;
    list.head.next = &list.tail;
    list.tail.prev = &list.head;
}

bool is_empty(const TaskList& list)
{
    return list.head.next == &list.tail;
}

// Before the first task of greater priority, so equal priorities keep their order.
void insert_by_priority(TaskList& list, nfa_tcb_t* task)
{
    // With priorities 10, 20, 20 in the list, a new 15 lands after the 10 and a new 20 after both
    // others. The sentinels mean that neither end needs a special case.
    nfa_tcb_t* at = list.head.next;
    while (at != &list.tail && at->prio <= task->prio) {
        at = at->next;
    }
    task->next = at;
    task->prev = at->prev;
    // at->prev must still be the old neighbour here; the next line overwrites it.
    at->prev->next = task;
    at->prev = task;
}

// Clears the task's own links, so a loop that unlinks must read next beforehand.
void unlink(nfa_tcb_t* task)
{
    task->prev->next = task->next;
    task->next->prev = task->prev;
    task->prev = nullptr;
    task->next = nullptr;
}

// The task's name as text: the field is not terminated when the name fills it.
struct TaskName {
    char text[NFA_TASK_NAME_SIZE + 1];
    explicit TaskName(const nfa_tcb_t* task)
    {
        std::memcpy(text, task->name, NFA_TASK_NAME_SIZE);
        text[NFA_TASK_NAME_SIZE] = '\0';
    }
};

void free_task(nfa_tcb_t* task)
{
    nfa_debug_printf(stdout, "[TASK  ]Delete Task: %s\n", TaskName(task).text);
    std::free(task);
    m_nfa_tcb_num.fetch_sub(1, std::memory_order_relaxed);
}

nfa_tcb_t* create_tcb(NFA_TASK_PROC proc, NFA_TASK_DESTRUCTOR destructor, u32 prio, u32 user_id, u32 attribute,
                      const char* name)
{
    NFA_ASSERT(prio <= 0xFFFF);
    auto* tcb = static_cast<nfa_tcb_t*>(std::calloc(1, sizeof(nfa_tcb_t)));
    if (tcb == nullptr) {
        return nullptr;
    }
    const char* text = name == nullptr ? "" : name;
    nfa_debug_printf(stdout, "[TASK  ]Create Task: %s\n", text);
    copy_name(tcb->name, text);
    tcb->prio = prio;
    tcb->user_id = user_id;
    tcb->attribute = attribute;
    tcb->proc = proc;
    tcb->destructor = destructor;
    // The guard word sits directly behind the work area; a task that writes past its work bytes
    // changes it, and check_task_work notices after the pass.
    tcb->wkend = NFA_TASK_WORK_CODE;
    m_nfa_tcb_num.fetch_add(1, std::memory_order_relaxed);
    return tcb;
}

void check_task_work(const nfa_tcb_t* tcb)
{
    NFA_ASSERT(tcb->wkend == NFA_TASK_WORK_CODE);
}

// With attribute 5 and mask 6 the common bits are 4: modes 0 and 3 match, 1 and 2 do not. A zero
// mask matches each task in modes 1 and 2, and none in modes 0 and 3.
bool attribute_matches(u32 attribute, u32 mask, u32 mode)
{
    switch (mode) {
    case 0:
        return (attribute & mask) != 0;
    case 1:
        return (attribute & mask) == mask;
    case 2:
        return (attribute & mask) == 0;
    default:
        return (attribute & mask) != mask;
    }
}

// A zero mask means any user. A task with user_id 0 is reached by that mask alone.
bool user_matches(u32 user_id, u32 mask)
{
    return mask == 0 || (user_id & mask) != 0;
}

// Destructors run here, but not for a task already marked deleted, since nfa_task_delete returns
// early for it. Unlike in a pass, the memory is freed at once.
void delete_all(TaskList& list)
{
    nfa_tcb_t* task = list.head.next;
    while (task != &list.tail) {
        nfa_tcb_t* next = task->next;
        (void)nfa_task_delete(task);
        unlink(task);
        free_task(task);
        task = next;
    }
}

} // namespace

// Its address is the deletion mark. It must also be callable, because a task deleted earlier in a
// pass is still in the list when its turn comes.
u32 NFA_TASK_STATE_KILL(nfa_tcb_t*)
{
    return 0;
}

u32 nfa_task_init()
{
    reset_list(m_run_list, "TCB Head", "TCB Tail");
    reset_list(m_tmp_list, "TmpTCB Head", "TmpTCB Tail");
    m_nfa_tcb_num.store(0);
    m_mutex = nfa_mutex_create();
    return m_mutex == nullptr ? NFA_E_MUTEX : 0;
}

u32 nfa_task_exit()
{
    // The links are null if nfa_task_init has not run; walking such a list would follow a null
    // pointer.
    if (m_run_list.head.next != nullptr) {
        delete_all(m_run_list);
    }
    if (m_tmp_list.head.next != nullptr) {
        delete_all(m_tmp_list);
    }
    (void)nfa_mutex_close(m_mutex);
    m_mutex = nullptr;
    return 0;
}

nfa_tcb_t* nfa_task_create(NFA_TASK_PROC proc, NFA_TASK_DESTRUCTOR destructor, u32 prio, u32 user_id, u32 attribute,
                           const char* name)
{
    nfa_tcb_t* tcb = create_tcb(proc, destructor, prio, user_id, attribute, name);
    if (tcb != nullptr) {
        insert_by_priority(m_run_list, tcb);
    }
    return tcb;
}

// The work data is copied before the task is linked, so the engine thread cannot see it half
// filled. The task first runs in the pass after the one that moves it over.
nfa_tcb_t* nfa_task_safe_create(NFA_TASK_PROC proc, NFA_TASK_DESTRUCTOR destructor, u32 prio, u32 user_id,
                                u32 attribute, const char* name, const void* data, size_t length)
{
    nfa_tcb_t* tcb = create_tcb(proc, destructor, prio, user_id, attribute, name);
    if (tcb == nullptr) {
        return nullptr;
    }
    if (data != nullptr && length != 0) {
        // At most 300 bytes are taken: a length of 400 is cut to 300, which leaves the guard word
        // untouched.
        std::memcpy(tcb->work, data, length < NFA_TASK_WORK_SIZE ? length : NFA_TASK_WORK_SIZE);
    }
    NfaMutexHold hold(m_mutex);
    if (!hold.ok()) {
        // The task is in no list yet, so it is freed directly and the count taken back. Its
        // destructor does not run; whatever the work data refers to remains the caller's concern.
        std::free(tcb);
        m_nfa_tcb_num.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    insert_by_priority(m_tmp_list, tcb);
    return tcb;
}

// A task may switch its own procedure while running; the new one is called next pass. Not for a
// deleted task: this would overwrite the deletion mark, so the sweep would keep it and a later
// delete would run the destructor again.
u32 nfa_task_set_procedure(nfa_tcb_t* task, NFA_TASK_PROC proc)
{
    NFA_ASSERT(task);
    task->proc = proc;
    return 0;
}

u32 nfa_task_set_destructor(nfa_tcb_t* task, NFA_TASK_DESTRUCTOR destructor)
{
    NFA_ASSERT(task);
    task->destructor = destructor;
    return 0;
}

void* nfa_task_get_work(nfa_tcb_t* task)
{
    return task == nullptr ? nullptr : task->work;
}

u32 nfa_task_delete(nfa_tcb_t* tcb)
{
    NFA_ASSERT(tcb);
    if (tcb->proc == NFA_TASK_STATE_KILL) {
        return 0;
    }
    // Marked first, so a destructor that deletes its own task again does nothing.
    tcb->proc = NFA_TASK_STATE_KILL;
    if (tcb->destructor != nullptr) {
        tcb->destructor(tcb);
    }
    return 0;
}

// Marks matching tasks in the run list; those still on the side list are not reached. Nothing is
// unlinked here, so following next after a delete is valid.
u32 nfa_task_delete_group(u32 user_mask, u32 attribute_mask, u32 mode)
{
    NFA_ASSERT(mode <= 3);
    for (nfa_tcb_t* task = m_run_list.head.next; task != &m_run_list.tail; task = task->next) {
        if (user_matches(task->user_id, user_mask) && attribute_matches(task->attribute, attribute_mask, mode)) {
            (void)nfa_task_delete(task);
        }
    }
    return 0;
}

// Both ends are included, so 0 to 0xFFFF covers the whole permitted range. As with the group, the
// side list is not searched.
u32 nfa_task_delete_priority(u32 prio_begin, u32 prio_end, u32 user_mask)
{
    NFA_ASSERT(prio_begin <= 0xFFFF);
    NFA_ASSERT(prio_end <= 0xFFFF);
    NFA_ASSERT(prio_begin <= prio_end);
    for (nfa_tcb_t* task = m_run_list.head.next; task != &m_run_list.tail; task = task->next) {
        if (task->prio >= prio_begin && task->prio <= prio_end && user_matches(task->user_id, user_mask)) {
            (void)nfa_task_delete(task);
        }
    }
    return 0;
}

u32 nfa_task_run()
{
    if (!is_empty(m_run_list)) {
        // A procedure may add tasks behind the current one; they run in this pass.
        for (nfa_tcb_t* task = m_run_list.head.next; task != &m_run_list.tail; task = task->next) {
            (void)task->proc(task);
        }
        // Freeing waits for this second walk because the first still needs each task's next link
        // after its procedure has returned.
        nfa_tcb_t* task = m_run_list.head.next;
        while (task != &m_run_list.tail) {
            nfa_tcb_t* next = task->next;
            if (task->proc == NFA_TASK_STATE_KILL) {
                unlink(task);
                free_task(task);
            }
            task = next;
        }
    }
    {
        NfaMutexHold hold(m_mutex);
        // If the mutex cannot be taken, the side list stays as it is and a later pass moves it.
        if (hold.ok()) {
            nfa_tcb_t* task = m_tmp_list.head.next;
            while (task != &m_tmp_list.tail) {
                nfa_tcb_t* next = task->next;
                unlink(task);
                // Moved tasks are sorted in again and go behind run-list tasks of equal priority.
                insert_by_priority(m_run_list, task);
                task = next;
            }
        }
    }
    for (nfa_tcb_t* task = m_run_list.head.next; task != &m_run_list.tail; task = task->next) {
        check_task_work(task);
    }
    return 0;
}

// The number covers both lists but the details cover the run list, so the number can exceed the
// tasks printed.
u32 nfa_task_print_info(FILE* out)
{
    if (out == nullptr) {
        return NFA_E_PARAM;
    }
    u32 count = m_nfa_tcb_num.load();
    std::fprintf(out, "// Task Information\n");
    std::fprintf(out, "TCB Num = %d\n", static_cast<int>(count));
    if (count != 0 && m_run_list.head.next != nullptr) {
        for (nfa_tcb_t* task = m_run_list.head.next; task != &m_run_list.tail; task = task->next) {
            std::fprintf(out, "Name            : '%s'\n", TaskName(task).text);
            std::fprintf(out, "- user_id       : 0x%08X\n", task->user_id);
            std::fprintf(out, "- addribute     : 0x%08X\n", task->attribute);
            std::fprintf(out, "- priority      : 0x%08X\n", task->prio);
            std::fprintf(out, "- procedure     : %p\n", reinterpret_cast<void*>(task->proc));
            std::fprintf(out, "- destructor    : %p\n", reinterpret_cast<void*>(task->destructor));
            std::fprintf(out, "- magic         : 0x%08X\n", task->wkend);
        }
    }
    std::fprintf(out, "\n");
    return 0;
}

u32 nfa_task_count()
{
    return m_nfa_tcb_num.load();
}
