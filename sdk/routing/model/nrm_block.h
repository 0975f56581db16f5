#pragma once
// Record blocks: count zeroed records of one stride and a table that points at each, two
// allocations per kind. Internal to the routing model.
#include "routing/model/nrm_types.h"

#include <cstddef>

namespace nrm {

bool block_alloc(nrm_block* block, size_t count, size_t stride);
void block_free(nrm_block* block);

template <typename T>
T** block_table(const nrm_block& block)
{
    return reinterpret_cast<T**>(block.table);
}

// Texts of at most 31 characters, always ended.
void name_copy(char* to, const char* from);

} // namespace nrm
