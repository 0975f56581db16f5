/*
 * Keeps both lists behind one mutex, so a lookup never pairs the names of one serve call with the
 * addresses of another.
 */
#include "common/orvik_serve_list.h"

#include <algorithm>

void TftpServeList::serve(std::vector<std::string> names, std::vector<uint32_t> addresses)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_names = std::move(names);
    m_addresses = std::move(addresses);
}

void TftpServeList::clear()
{
    // Empty lists match nothing, so all requests are refused until the next serve.
    serve({}, {});
}

bool TftpServeList::allows(const char* name, uint32_t address) const
{
    if (name == nullptr || address == 0)
        return false;
    std::lock_guard<std::mutex> hold(m_mutex);
    return std::find(m_addresses.begin(), m_addresses.end(), address) != m_addresses.end() &&
           std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}
