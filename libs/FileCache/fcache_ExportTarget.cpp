#include "FileCache/fcache_ExportTarget.h"

#include "FileCache/fcache_Status.h"

#include <unistd.h>

namespace FILECACHE {

bool fcacheIsSafeName(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return false;
    bool namesSomething = false; // a component other than "" and "."
    std::string::size_type start = 0;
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

void fcacheMakeFolders(const char* folder, const std::string& name)
{
    FileAccessor::makeDir(folder);
    const std::string::size_type slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string inner = name.substr(0, slash);
    const std::string path = folder != nullptr && folder[0] != '\0' ? std::string(folder) + "/" + inner : inner;
    FileAccessor::makeDir(path.c_str());
}

ExportTarget::ExportTarget(const std::string& path) : m_path(path) {}

ExportTarget::~ExportTarget()
{
    if (m_file.isOpened())
        m_file.close();
    if (m_opened && !m_completed)
        ::unlink(m_path.c_str());
}

u32 ExportTarget::open()
{
    if (fcacheFailed(m_file.open(m_path.c_str(), FileAccessor::OPEN_CREATE_RW)))
        return FCACHE_E_FILE;
    m_opened = true;
    return FCACHE_OK;
}

u32 ExportTarget::put(const u8* bytes, u32 count)
{
    u32 written = 0;
    if (fcacheFailed(m_file.write(bytes, count, &written)) || written != count)
        return FCACHE_E_FILE;
    return FCACHE_OK;
}

u32 ExportTarget::complete()
{
    if (fcacheFailed(m_file.close()))
        return FCACHE_E_FILE;
    m_completed = true;
    return FCACHE_OK;
}

} // namespace FILECACHE
