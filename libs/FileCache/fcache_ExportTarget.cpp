/*
 * Checks export names and writes one exported file as a chunk sink. The order is open(), put() for
 * each chunk, then complete(); destruction without a successful complete() removes the file that
 * was opened. open() does not call fcacheIsSafeName itself, so that check belongs before it.
 */
#include "FileCache/fcache_ExportTarget.h"

#include "FileCache/fcache_Status.h"

namespace FILECACHE {

bool fcacheIsSafeName(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return false;
    bool namesSomething = false; // a component other than "" and "."
    std::string::size_type start = 0;
    // The bound is inclusive so that an empty last component is visited too. "./a" passes,
    // "a/../b" fails at its second component, and "..a" passes because whole components are
    // compared.
    while (start <= name.size()) {
        std::string::size_type slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        const std::string::size_type length = slash - start;
        if (name.compare(start, length, "..") == 0)
            return false;
        if (length > 0 && name.compare(start, length, ".") != 0)
            namesSomething = true;
        start = slash + 1;
    }
    return namesSomething;
}

const char* fcacheExportFolder(const char* folder)
{
    return folder != nullptr && folder[0] != '\0' ? folder : ".";
}

ExportTarget::ExportTarget(const char* folder, const std::string& name)
    : m_folder(fcacheExportFolder(folder)), m_name(name)
{
}

ExportTarget::~ExportTarget()
{
    if (m_file.isOpened())
        (void)m_file.close(); // closing down: nothing to report to
    // An unfinished export leaves no partial file; one that cannot be removed stays, and a later
    // export writes over it.
    if (m_opened && !m_completed)
        (void)fsw_removeFileBelow(m_folder.c_str(), m_name.c_str());
}

u32 ExportTarget::open()
{
    if (klib_failed(m_file.createBelow(m_folder.c_str(), m_name.c_str())))
        return FCACHE_E_FILE;
    m_opened = true;
    return FCACHE_OK;
}

u32 ExportTarget::put(const u8* bytes, u32 count)
{
    u32 written = 0;
    if (klib_failed(m_file.write(bytes, count, &written)) || written != count)
        return FCACHE_E_FILE;
    return FCACHE_OK;
}

u32 ExportTarget::complete()
{
    if (klib_failed(m_file.close()))
        return FCACHE_E_FILE;
    // Set only after a successful close, so a failed one leaves the file to be removed by the
    // destructor.
    m_completed = true;
    return FCACHE_OK;
}

} // namespace FILECACHE
