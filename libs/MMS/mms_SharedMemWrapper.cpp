#include "MMS/mms_SharedMemWrapper.h"

#include <cstring>

namespace MMS {

SharedMemWrapper::SharedMemWrapper(ISharedMemory* shared) : m_shared(shared) {}

SharedMemWrapper::~SharedMemWrapper() {}

void* SharedMemWrapper::malloc(u32 size)
{
    if (m_shared != nullptr) {
        return m_shared->malloc(size);
    }
    return mmsMalloc(size);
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
    } else {
        mmsFree(block);
    }
    return 0;
}

} // namespace MMS
