/*
 * Wraps one stdio stream and keeps the outcome of the last open or close in m_result, so a failed
 * open is still reported by a later close.
 */
#include "FirmwareUpgrade/FileHandle.h"

#include <cerrno>

zup_error_t FileHandle::open(const char* path, const char* mode)
{
    if (m_file != nullptr)
        return ZUP_ERR_ALREADY;
    if (path == nullptr || mode == nullptr)
        return m_result = ZUP_ERR_INVALIDPARAMETER;
    m_file = std::fopen(path, mode);
    m_result = m_file != nullptr ? ZUP_ERR_SUCCESS : zup_error_from_system_error(errno);
    return m_result;
}

zup_error_t FileHandle::close()
{
    if (m_file == nullptr)
        return m_result;
    const bool flushed = std::fflush(m_file) == 0;
    // fclose may change errno, so the flush error is saved first.
    const int flushError = errno;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!flushed)
        m_result = zup_error_from_system_error(flushError);
    else if (!closed)
        m_result = zup_error_from_system_error(errno);
    return m_result;
}
