#pragma once
// Where an exported file block lands. Names come from archives, that is from outside: a name that
// is absolute, climbs out with ".." or names the target folder itself ("", ".", "./") is refused
// before anything is created; below the target folder nothing passes through a symbolic link
// (fsw's *Below calls); and a file whose export fails midway is removed rather than left looking
// complete.
#include "KLIB/ktypes.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_FileBlockCodec.h"

#include <string>

namespace FILECACHE {

// False for an absolute name, a name with a ".." component and a name made only of "" and "."
// components (the folder it is exported into).
bool fcacheIsSafeName(const std::string& name);

// The folder exports go into: folder, or the current folder for a null or empty one.
const char* fcacheExportFolder(const char* folder);

class ExportTarget final : public IChunkSink {
public:
    ExportTarget(const char* folder, const std::string& name);
    ~ExportTarget(); // removes the file unless completed
    ExportTarget(const ExportTarget&) = delete;
    ExportTarget& operator=(const ExportTarget&) = delete;

    // Creates or truncates the file and the folders above it, none of them through a link;
    // 0 or FCACHE_E_FILE.
    [[nodiscard]] u32 open();
    // 0, or FCACHE_E_FILE for a failed or short write.
    [[nodiscard]] u32 put(const u8* bytes, u32 count) override;
    // Closes the file and keeps it; 0, or FCACHE_E_FILE when the last bytes could not be written.
    [[nodiscard]] u32 complete();

private:
    std::string m_folder;
    std::string m_name;
    FileAccessor m_file;
    bool m_opened = false;
    bool m_completed = false;
};

} // namespace FILECACHE
