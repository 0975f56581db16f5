#pragma once
// Where an exported file block lands. Names come from archives, that is from outside: a name
// that is absolute or climbs out with ".." is refused before anything is created, and a file
// whose export fails midway is removed rather than left looking complete.
#include "KLIB/ktypes.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_FileBlockCodec.h"

#include <string>

namespace FILECACHE {

// False for an absolute name and for a name with a ".." component.
bool fcacheIsSafeName(const std::string& name);

// Makes folder and the folders of name inside it (name's last component is not made).
void fcacheMakeFolders(const char* folder, const std::string& name);

class ExportTarget final : public IChunkSink {
public:
    explicit ExportTarget(const std::string& path);
    ~ExportTarget(); // removes the file unless completed
    ExportTarget(const ExportTarget&) = delete;
    ExportTarget& operator=(const ExportTarget&) = delete;

    // Creates or truncates the file; 0 or 0x80000004.
    u32 open();
    // 0, or 0x80000004 for a failed or short write.
    u32 put(const u8* bytes, u32 count) override;
    // Closes the file and keeps it; 0, or 0x80000004 when the last bytes could not be written.
    u32 complete();

private:
    std::string m_path;
    FileAccessor m_file;
    bool m_opened = false;
    bool m_completed = false;
};

} // namespace FILECACHE
