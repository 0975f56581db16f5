/*
 * Keeps a copy of each parsed address in a map keyed by its text, with one mutex around
 * registering, finding and clearing.
 */
#include "device/memory/AddrArchiver.h"
#include "KLIB/klib_status.h"

#include <new>

namespace Hlvd {

namespace {
}

AddrArchiver::AddrArchiver() : QObject(nullptr) {}

AddrArchiver::~AddrArchiver()
{
    removeMap();
}

s32 AddrArchiver::registerAddr(const QString& text, const MemAddrInfo& info)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_map.count(text))
        return KLIB_E_FAIL_S32;
    std::unique_ptr<MemAddrInfo> copy(new (std::nothrow) MemAddrInfo());
    if (!copy)
        return KLIB_E_FAIL_S32;
    try {
        *copy = info;
        // Copying the record and adding the map node can both run out of memory; the unique_ptr
        // then frees the copy and the caller gets a code, not an exception.
        m_map.emplace(text, std::move(copy));
    } catch (const std::bad_alloc&) {
        return KLIB_E_FAIL_S32;
    }
    return 0;
}

MemAddrInfo* AddrArchiver::getAddr(const QString& text)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = m_map.find(text);
    return found == m_map.end() ? nullptr : found->second.get();
}

s32 AddrArchiver::removeMap()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_map.clear();
    return 0;
}

} // namespace Hlvd
