// Post-processing jobs: two job lists, one collecting new jobs while the other runs, so a job
// queued by a job waits for the next pass. A job's id names its list and slot: slot + 1 in
// list A, slot - 2147483647 (top bit set) in list B.
#include "eventloop/zup_event_loop_private.h"

#include "platform/zup_assert.h"

#include <cstdlib>

namespace {

// Marks ids of list B. Slot 0 there gives 0x80000001, and slot 0 of list A gives 1.
constexpr uint32_t kListBBit = 0x80000000u;

zup_postproc_list* otherList(zup_postproc_queue* queue, const zup_postproc_list* list)
{
    return list == &queue->lists[0] ? &queue->lists[1] : &queue->lists[0];
}

// Adding 1 keeps the low 31 bits of an id from being zero for slot 0, which lets removal reject an
// id without a slot.
zup_postproc_event_id idOf(const zup_postproc_queue* queue, const zup_postproc_list* list, uint32_t slot)
{
    if (list == &queue->lists[0])
        return static_cast<zup_postproc_event_id>(slot + 1);
    return static_cast<zup_postproc_event_id>((slot + 1) | kListBBit);
}

// Makes room for one more job: the first array, or twice the capacity (or the other list's,
// when larger). Leaves the list as it was when memory runs out.
zup_error_t makeRoom(zup_postproc_list* list, const zup_postproc_list* other)
{
    // The capacity is set before any array exists, so the first call allocates it undoubled.
    // Later, a full list of 16 grows to 32, or straight to 64 if the other list has already
    // reached 64.
    uint32_t capacity = list->capacity;
    if (list->jobs && list->len < list->capacity)
        return ZUP_ERR_SUCCESS;
    if (list->jobs)
        capacity *= 2;
    if (other->capacity > capacity)
        capacity = other->capacity;
    // realloc acts as malloc on a null pointer. The result goes to a local because on failure the
    // old array stays valid and must remain the list's.
    auto* jobs = static_cast<zup_postproc_job*>(std::realloc(list->jobs, capacity * sizeof(zup_postproc_job)));
    if (!jobs)
        return ZUP_ERR_NOMEMORY;
    const uint32_t first_new = list->jobs ? list->capacity : 0;
    // New slots are emptied because adding a job asserts that the slot it takes has no function.
    for (uint32_t slot = first_new; slot < capacity; ++slot)
        jobs[slot] = zup_postproc_job{nullptr, nullptr};
    list->jobs = jobs;
    list->capacity = capacity;
    return ZUP_ERR_SUCCESS;
}

// The capacity drops to 0 as well, which is how add and remove recognise a queue that is not
// initialised.
void freeList(zup_postproc_list* list)
{
    std::free(list->jobs);
    *list = zup_postproc_list{nullptr, 0, 0};
}

} // namespace

void zup_postproc_queue_init(zup_postproc_queue* queue)
{
    for (zup_postproc_list& list : queue->lists)
        list = zup_postproc_list{nullptr, ZUP_POSTPROC_INITIAL_CAPACITY, 0};
    queue->main = &queue->lists[0];
}

zup_error_t zup_postproc_queue_process(zup_postproc_queue* queue, zup_event_loop* loop, unsigned cause, uint32_t* ran)
{
    uint32_t count = 0;
    zup_postproc_list* running = queue->main;
    if (running->len > 0) {
        zup_postproc_list* next = otherList(queue, running);
        ZUP_ASSERT(next->len == 0);
        // The lists swap before any job runs, so jobs added by jobs land in the other list. That
        // list must be empty, as its ids start from slot 0 again.
        queue->main = next;
        const uint32_t len = running->len;
        for (uint32_t slot = 0; slot < len; ++slot) {
            zup_postproc_job job = running->jobs[slot];
            if (!job.fn)
                continue; // cancelled
            // The slot is emptied before the call, so a job that tries to remove itself gets
            // ZUP_ERR_NOTFOUND. The call uses the local copy.
            running->jobs[slot].fn = nullptr;
            running->jobs[slot].context = nullptr;
            job.fn(cause, loop, idOf(queue, running, slot), job.context);
            ++count;
        }
        // The length is reset only after the loop, because removal checks slots against it: a
        // running job can still cancel a later one of the same pass.
        running->len = 0;
    }
    if (ran)
        *ran = count;
    return ZUP_ERR_SUCCESS;
}

void zup_postproc_queue_lower_deadline(const zup_postproc_queue* queue, zup_utime* wait_limit)
{
    // A zero limit lies in the past, so the socket phase polls without waiting. Cancelled jobs
    // still count in len and so also prevent the wait.
    if (queue->main->len > 0)
        *wait_limit = ZUP_UTIME_ZERO;
}

void zup_postproc_queue_release(zup_postproc_queue* queue, zup_event_loop* loop)
{
    // The remaining jobs get one last run, with cause 1, before both arrays are freed.
    if (queue->main->jobs)
        zup_postproc_queue_process(queue, loop, 1, nullptr);
    // Jobs queued by those last jobs are dropped without running.
    for (zup_postproc_list& list : queue->lists)
        freeList(&list);
}

zup_error_t zup_event_loop_postproc_add(zup_event_loop* loop, zup_postproc_event_id* id, zup_postproc_event_fn fn,
                                        void* context)
{
    if (!loop || !fn)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_postproc_queue* queue = &loop->postproc;
    zup_postproc_list* list = queue->main;
    if (list->capacity == 0)
        return ZUP_ERR_NOTINITIALISED;
    // Growing may move the array, so the slot is addressed only after this call.
    const zup_error_t result = makeRoom(list, otherList(queue, list));
    if (result != ZUP_ERR_SUCCESS)
        return result;
    const uint32_t slot = list->len;
    ZUP_ASSERT(list->jobs[slot].fn == nullptr);
    list->jobs[slot] = zup_postproc_job{fn, context};
    list->len += 1;
    if (id)
        *id = idOf(queue, list, slot);
    return ZUP_ERR_SUCCESS;
}

// Ids repeat from pass to pass, so the function and context must match too; a stale id then finds
// nothing unless an identical job has taken its slot. Id 0x80000003 leads to list B, slot 2.
zup_error_t zup_event_loop_postproc_remove(zup_event_loop* loop, zup_postproc_event_id id, zup_postproc_event_fn fn,
                                           void* context)
{
    if (!loop || id == ZUP_POSTPROC_EVENT_INVALID || !fn)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_postproc_queue* queue = &loop->postproc;
    if (queue->main->capacity == 0)
        return ZUP_ERR_NOTINITIALISED;
    const uint32_t bits = static_cast<uint32_t>(id);
    zup_postproc_list* list = (bits & kListBBit) ? &queue->lists[1] : &queue->lists[0];
    const uint32_t slot = (bits & ~kListBBit) - 1;
    if ((bits & ~kListBBit) == 0 || slot >= list->len || !list->jobs)
        return ZUP_ERR_NOTFOUND;
    zup_postproc_job& job = list->jobs[slot];
    if (job.fn != fn || job.context != context)
        return ZUP_ERR_NOTFOUND;
    // The slot is emptied but not closed up, since moving later jobs would change their ids.
    job = zup_postproc_job{nullptr, nullptr};
    return ZUP_ERR_SUCCESS;
}
