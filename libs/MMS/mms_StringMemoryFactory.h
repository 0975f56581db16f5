#pragma once
// A root's string pool: one block filled front to back with unit texts and the default and
// nominal texts of string parameters.
#include "MMS/mms_SharedMemWrapper.h"

namespace MMS {

class StringMemoryFactory {
public:
    StringMemoryFactory();
    virtual ~StringMemoryFactory();

    [[nodiscard]] u32 createMemoryArea(SharedMemWrapper* wrapper, u32 size);
    [[nodiscard]] u32 allocMemoryPool(SharedMemWrapper* wrapper, u32 size);
    [[nodiscard]] u32 restore(SharedMemWrapper* wrapper, const char* data, u32 len);
    [[nodiscard]] u32 joint(const char* data, u32 len);
    [[nodiscard]] u32 releaseMemoryPool(SharedMemWrapper* wrapper);
    // Always 0: without a wrapper an owned pool is only forgotten.
    u32 destroy(SharedMemWrapper* wrapper);
    // Places at most maxLen bytes at the fill position: the text and its terminator when they
    // fit, else maxLen characters; a null text reserves maxLen zeroed bytes.
    [[nodiscard]] u32 createStringPool(u32* offset, u32* len, const char* text, u32 maxLen, bool skipEmpty);
    char* getPoolPointer() const { return m_pool; }
    u32 getPoolSize() const { return m_size; }
    u32 getUsedSize() const { return m_used; }

private:
    u8 m_owned;
    char* m_pool;
    u32 m_size;
    u32 m_used;
};

} // namespace MMS
