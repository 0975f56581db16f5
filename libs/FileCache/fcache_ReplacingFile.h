#pragma once
// Saving without losing the previous file: everything is written into a temporary file beside
// the target, which replaces the target by rename only once it is complete. The temporary file
// gets the old file's mode (and owner, where allowed), or 0666 less the umask for a new file; a
// symbolic link as target is followed, so the link stays and its file is replaced. Only a regular
// file is ever replaced: a target that is (or links to) a device, FIFO or socket is refused and
// left as it was; nothing is opened on it, so a FIFO never holds the save.
#include "KLIB/ktypes.h"

#include <string>

namespace FILECACHE {

class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& target);
    ~ReplacingFile(); // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file; 0, or FCACHE_E_FILE (the target is a folder: EISDIR; a device,
    // FIFO or socket: ENXIO; the folder cannot be written).
    [[nodiscard]] u32 create();
    const std::string& temporaryPath() const { return m_temporary; }
    // Flushes the temporary file to disk and renames it over the target, which must still be a
    // regular file or missing; 0 or FCACHE_E_FILE.
    [[nodiscard]] u32 commit();
    // The system's error number (errno) behind the last failure of create() or commit().
    int systemError() const { return m_systemError; }

private:
    std::string m_target;
    std::string m_temporary;
    bool m_committed = false;
    int m_systemError = 0;
};

} // namespace FILECACHE
