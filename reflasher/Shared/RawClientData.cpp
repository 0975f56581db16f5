/*
 * Copies a block on construction and frees it on destruction; a failed copy reports size 0.
 */
#include "Shared/RawClientData.h"

#include "platform/zup_platform.h"

#include <cstdlib>

RawClientData::RawClientData(const void* block, size_t size)
    : m_data(zup_memdup(block, size)), m_size(m_data != nullptr ? size : 0)
{
}

RawClientData::~RawClientData()
{
    std::free(m_data);
}
