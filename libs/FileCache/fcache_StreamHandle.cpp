#include "FileCache/fcache_StreamHandle.h"

#include <cstring>

namespace FILECACHE {

StreamHandle::StreamHandle() : m_block(nullptr), m_input(0, nullptr, INPUT_SIZE), m_dataSize(0), m_consumed(0)
{
    std::memset(&m_stream, 0, sizeof(m_stream));
}

StreamHandle::~StreamHandle()
{
    (void)mz_inflateEnd(&m_stream); // closing down: nothing to report to
}

} // namespace FILECACHE
