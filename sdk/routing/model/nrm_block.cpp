// Record blocks and the model's name and address rules.
#include "routing/model/nrm_block.h"

#include "routing/model/nrm_rxflow.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace nrm {

// The block is overwritten without being freed, so it must not own records on entry. Count 0
// succeeds with null pointers.
bool block_alloc(nrm_block* block, size_t count, size_t stride)
{
    *block = nrm_block{};
    if (count == 0)
        return true;
    if (stride == 0 || count > SIZE_MAX / stride)
        return false;
    block->records = std::calloc(count, stride);
    block->table = static_cast<void**>(std::calloc(count, sizeof(void*)));
    if (!block->records || !block->table) {
        block_free(block);
        return false;
    }
    // The stride may exceed the record type's size, so records are reached through this table:
    // with stride 48, entry 2 points at byte 96.
    for (size_t i = 0; i < count; ++i)
        block->table[i] = static_cast<uint8_t*>(block->records) + i * stride;
    block->count = static_cast<uint32_t>(count);
    return true;
}

void block_free(nrm_block* block)
{
    std::free(block->records);
    std::free(block->table);
    *block = nrm_block{};
}

void name_copy(char* to, const char* from)
{
    // Longer text is cut to NRM_NAME_SIZE - 1 characters, and NULL becomes an empty name.
    size_t n = from ? strnlen(from, NRM_NAME_SIZE - 1) : 0;
    if (n)
        std::memmove(to, from, n);
    to[n] = '\0';
}

} // namespace nrm

int nrm_address_equal(const zup_sockaddr* a, const zup_sockaddr* b)
{
    // A missing pointer and a null address count as the same thing, equal to each other and to
    // nothing else.
    const bool aNull = !a || zup_sockaddr_is_null(a);
    const bool bNull = !b || zup_sockaddr_is_null(b);
    if (aNull || bNull)
        return aNull && bNull;
    return zup_sockaddr_equal(a, b);
}

int nrm_name_equal(const char* a, const char* b)
{
    return strncasecmp(a, b, NRM_NAME_SIZE) == 0;
}
