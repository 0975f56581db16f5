/*
 * Manages one block of text that is filled front to back and addressed by offsets. The block is
 * either allocated through a wrapper (createMemoryArea, restore) or adopted from the caller
 * (joint), and m_owned records which, so that release frees only what was allocated here.
 * createStringPool moves m_used forward and never back; only a release empties the pool.
 */
#include "MMS/mms_StringMemoryFactory.h"

#include <cstring>

#include "MMS/mms_Types.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

StringMemoryFactory::StringMemoryFactory() : m_owned(0), m_pool(nullptr), m_size(0), m_used(0) {}

// An owned pool is given back by the root through destroy(); without a wrapper it cannot be.
StringMemoryFactory::~StringMemoryFactory() {}

u32 StringMemoryFactory::createMemoryArea(SharedMemWrapper* wrapper, u32 size)
{
    if (m_pool != nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    // Success without a pool: a later createStringPool then fails for any maxLen other than 0.
    if (size == 0) {
        return 0;
    }
    char* pool = static_cast<char*>(wrapper->malloc(size));
    if (pool == nullptr) {
        return MMS_ERR_MEMORY;
    }
    std::memset(pool, 0, size);
    m_pool = pool;
    m_size = size;
    m_used = 0;
    m_owned = 1;
    return 0;
}

u32 StringMemoryFactory::allocMemoryPool(SharedMemWrapper* wrapper, u32 size)
{
    return createMemoryArea(wrapper, size);
}

u32 StringMemoryFactory::restore(SharedMemWrapper* wrapper, const char* data, u32 len)
{
    if (data == nullptr || len == 0) {
        return 0;
    }
    if (m_pool != nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    char* pool = static_cast<char*>(wrapper->malloc(len));
    if (pool == nullptr) {
        return MMS_ERR_MEMORY;
    }
    std::memcpy(pool, data, len);
    m_pool = pool;
    m_size = len;
    // The copy counts as completely filled, so no text can be appended to it.
    m_used = len;
    m_owned = 1;
    return 0;
}

u32 StringMemoryFactory::joint(const char* data, u32 len)
{
    if (data == nullptr || len == 0) {
        return 0;
    }
    // An adopted block may be replaced by another, but an owned one must be released first or its
    // pointer would be lost.
    if (m_pool != nullptr && m_owned != 0) {
        return MMS_ERR_MISSING;
    }
    m_pool = const_cast<char*>(data);
    m_size = len;
    m_used = len;
    // Not owned: release only drops the pointer, and the full m_used keeps createStringPool from
    // writing into the caller's memory.
    m_owned = 0;
    return 0;
}

u32 StringMemoryFactory::releaseMemoryPool(SharedMemWrapper* wrapper)
{
    if (m_pool != nullptr && m_owned != 0) {
        if (wrapper == nullptr) {
            return MMS_ERR_MISSING;
        }
        wrapper->free(m_pool);
    }
    m_pool = nullptr;
    m_size = 0;
    m_used = 0;
    m_owned = 0;
    return 0;
}

u32 StringMemoryFactory::destroy(SharedMemWrapper* wrapper)
{
    // The fields stay as they are, so a later call with a wrapper can still free the block.
    if (m_pool != nullptr && m_owned != 0 && wrapper == nullptr) {
        return 0;
    }
    return releaseMemoryPool(wrapper);
}

u32 StringMemoryFactory::createStringPool(u32* offset, u32* len, const char* text, u32 maxLen, bool skipEmpty)
{
    if (offset == nullptr || len == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (maxLen == 0) {
        *offset = 0;
        *len = 0;
        return 0;
    }
    u32 length = maxLen;
    u32 textLength = 0;
    if (text != nullptr) {
        textLength = mmsStrnlen(text, maxLen);
        if (textLength == 0 && skipEmpty) {
            *offset = 0;
            *len = 0;
            return 0;
        }
        // "abc" takes 4 bytes with maxLen 8, but only 3 and no terminator with maxLen 3, so
        // readers must go by the returned length.
        length = textLength < maxLen ? textLength + 1 : maxLen;
    }
    // The 64-bit sum cannot wrap past the size check. A refused text leaves m_used and both
    // outputs untouched.
    if (static_cast<u64>(m_used) + length > m_size || m_pool == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    char* place = m_pool + m_used;
    std::memset(place, 0, length);
    if (text != nullptr) {
        std::memcpy(place, text, textLength);
    }
    *offset = m_used;
    *len = length;
    m_used += length;
    return 0;
}

} // namespace MMS
