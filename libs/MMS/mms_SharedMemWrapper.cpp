#include "MMS/mms_SharedMemWrapper.h"

#include <cstring>
#include <mutex>

namespace MMS {

namespace {

// One lock for every ring: a block may be freed through another wrapper than the one that made
// it (a joined root frees the lender's subscriber records), and unlinking touches its neighbours.
std::mutex& heapRingLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

SharedMemWrapper::SharedMemWrapper(ISharedMemory* shared) : m_shared(shared), m_heapBlocks{&m_heapBlocks, &m_heapBlocks}
{
}

SharedMemWrapper::~SharedMemWrapper()
{
    // Blocks left over keep a ring of their own, so that freeing them later still unlinks
    // cleanly; if nobody frees them, a leak checker now sees them as lost.
    const std::lock_guard<std::mutex> hold(heapRingLock());
    m_heapBlocks.previous->next = m_heapBlocks.next;
    m_heapBlocks.next->previous = m_heapBlocks.previous;
}

void* SharedMemWrapper::malloc(u32 size)
{
    if (m_shared != nullptr) {
        return m_shared->malloc(size);
    }
    if (size == 0 || size > 0xFFFFFFFFu - sizeof(HeapLink)) {
        return nullptr;
    }
    HeapLink* link = static_cast<HeapLink*>(mmsMalloc(static_cast<u32>(size + sizeof(HeapLink))));
    if (link == nullptr) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> hold(heapRingLock());
    link->previous = &m_heapBlocks;
    link->next = m_heapBlocks.next;
    m_heapBlocks.next->previous = link;
    m_heapBlocks.next = link;
    return link + 1;
}

void* SharedMemWrapper::realloc(void* old, u32 oldLen, u32 newLen)
{
    if (newLen == 0) {
        if (old != nullptr) {
            free(old);
        }
        return nullptr;
    }
    void* block = malloc(newLen);
    if (block == nullptr) {
        return nullptr;
    }
    std::memset(block, 0, newLen);
    if (old != nullptr) {
        std::memcpy(block, old, oldLen < newLen ? oldLen : newLen);
        free(old);
    }
    return block;
}

u32 SharedMemWrapper::free(void* block)
{
    if (m_shared != nullptr) {
        m_shared->free(block);
        return 0;
    }
    if (block == nullptr) {
        return 0;
    }
    HeapLink* link = static_cast<HeapLink*>(block) - 1;
    {
        const std::lock_guard<std::mutex> hold(heapRingLock());
        link->previous->next = link->next;
        link->next->previous = link->previous;
    }
    mmsFree(link);
    return 0;
}

} // namespace MMS
