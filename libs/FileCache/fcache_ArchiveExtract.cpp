// Getting files out of a loaded archive: all of them, one of them, or one piece by piece.
#include "FileCache/fcache_ArchiveFile.h"

#include "FileCache/fcache_Status.h"
#include "FileCache/fcache_StreamHandle.h"

#include <new>
#include <vector>

namespace FILECACHE {

namespace {

// Folders get their attributes once their contents are written (a read-only folder would refuse
// them), deepest first, on every way out of an unpack.
class DeferredFolderAttributes {
public:
    explicit DeferredFolderAttributes(const char* folder) : m_folder(folder) {}
    ~DeferredFolderAttributes()
    {
        // A folder is listed before its subfolders, so walking backwards handles "a/b" before "a".
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it)
            (void)(*it)->applyAttributes(m_folder); // a folder keeps default attributes; its files are out
    }
    void add(const MBDFFileBlock* block) { m_blocks.push_back(block); }

private:
    // This string and the blocks below are borrowed and must outlive the object. In unpack they
    // do: the caller holds the string and the container holds the blocks.
    const char* m_folder;
    std::vector<const MBDFFileBlock*> m_blocks;
};

} // namespace

ArchiveReadHandle::~ArchiveReadHandle()
{
    // Null after a normal fclose, where the delete does nothing; otherwise it frees a stream that
    // was not closed.
    delete m_stream;
}

// Walks the container and not the item list, so an item taken out with removeItem is still
// unpacked. It ends at the first block that fails and leaves the files written before it in place.
u32 AbstractArchiveFile::unpack(const char* folder, volatile bool* stop, IMBDFObserver* observer)
{
    if (!m_mbdf.isValid())
        return FCACHE_E_FAILURE;
    // The dummy observer stands in for null, so the calls below need no test.
    IMBDFObserver& report = observer != nullptr ? *observer : DummyMBDFObserver::instance();
    const IMBDFObserver::ProgressType writing = IMBDFObserver::PROGRESS_WRITING;
    const u32 count = m_mbdf.blockNum();
    DeferredFolderAttributes folders(folder);
    // One open archive file and a running offset for the whole walk: summing the blocks before
    // each block again made unpacking quadratic in their number.
    FileAccessor accessor;
    u64 next = m_mbdf.offset(m_mbdf.begin());
    // Counts blocks without a file as well, to match blockNum(): if the first of four blocks
    // carries no file, the first report is 1 of 4.
    u32 index = 0;
    for (MBDF::iterator it = m_mbdf.begin(); it != m_mbdf.end(); ++it, ++index) {
        // The offset moves on before a block can be skipped, since skipped blocks take up space
        // too. With blocks of 40 and 60 bytes starting at 100, at is 100, then 140, and next ends
        // at 200.
        const u64 at = next;
        next += m_mbdf.block(it).size();
        MBDFFileBlock* block = m_bridge != nullptr ? m_bridge->blockPtr(m_mbdf, it) : nullptr;
        if (block == nullptr)
            continue;
        // This path starts at the base folder and serves the observer only; the export below is
        // given folder.
        const std::string path = itemPath(block->fileName().c_str());
        // The flag is looked at between blocks, so a block once begun is finished. An abort
        // returns FCACHE_OK, and only the observer's "Aborted." tells it from a full run.
        if (MBDF::checkStopFlag(stop)) {
            report.onMBDFProgressChanged(writing, index, count, path.c_str(), "Aborted.", true);
            return FCACHE_OK;
        }
        report.onMBDFProgressChanged(writing, index, count, path.c_str(), "Extracting files...", false);
        const bool directory = block->isDir();
        u32 rc = m_mbdf.blockAccessor(&accessor, it, at);
        if (!klib_failed(rc))
            rc = block->streamExportFile(folder, accessor, false);
        if (klib_failed(rc)) {
            report.onMBDFErrorOccurred(writing, path.c_str(), FCACHE_E_FAILURE);
            return FCACHE_E_FAILURE;
        }
        if (directory)
            folders.add(block);
    }
    report.onMBDFProgressChanged(writing, count, count, nullptr, "Finshed.", true);
    return FCACHE_OK;
}

// Returns the first block with exactly this name. Without a bridge it finds nothing, which is why
// extract and fopen may use m_bridge untested once a block was found.
MBDF::iterator AbstractArchiveFile::findBlock(const char* name)
{
    for (MBDF::iterator it = m_mbdf.begin(); it != m_mbdf.end(); ++it) {
        const MBDFFileBlock* block = m_bridge != nullptr ? m_bridge->blockPtr(m_mbdf, it) : nullptr;
        if (block != nullptr && block->fileName() == name)
            return it;
    }
    return m_mbdf.end();
}

// The observer hears only of a failed export; a bad argument, an invalid container or an unknown
// name shows in the return value alone.
u32 AbstractArchiveFile::extract(const char* folder, const char* name, IMBDFObserver* observer)
{
    if (name == nullptr)
        return FCACHE_E_BAD_ARGUMENT;
    if (!m_mbdf.isValid())
        return FCACHE_E_FAILURE;
    const MBDF::iterator found = findBlock(name);
    if (found == m_mbdf.end())
        return FCACHE_E_NOT_FOUND;
    MBDFFileBlock* block = m_bridge->blockPtr(m_mbdf, found);
    FileAccessor accessor;
    u32 rc = m_mbdf.blockAccessor(&accessor, found);
    if (!klib_failed(rc))
        rc = block->streamExportFile(folder, accessor);
    if (klib_failed(rc)) {
        IMBDFObserver& report = observer != nullptr ? *observer : DummyMBDFObserver::instance();
        report.onMBDFErrorOccurred(IMBDFObserver::PROGRESS_WRITING, itemPath(block->fileName().c_str()).c_str(),
                                   FCACHE_E_FAILURE);
        return FCACHE_E_INVALID_DATA;
    }
    return FCACHE_OK;
}

// *handle must be null on entry, so an open handle is not overwritten by mistake, and it is set
// only on success. The caller gives it back through fclose.
u32 AbstractArchiveFile::fopen(ArchiveReadHandle** handle, const char* name)
{
    if (handle == nullptr || name == nullptr || *handle != nullptr)
        return FCACHE_E_BAD_ARGUMENT;
    if (!m_mbdf.isValid())
        return FCACHE_E_FAILURE;
    const MBDF::iterator found = findBlock(name);
    if (found == m_mbdf.end())
        return FCACHE_E_NOT_FOUND;
    // The handle keeps this pointer into the container, so the archive must not be reloaded,
    // reinitialized or destroyed while the handle is open.
    MBDFFileBlock* block = m_bridge->blockPtr(m_mbdf, found);
    ArchiveReadHandle* made = new (std::nothrow) ArchiveReadHandle(this, block);
    if (made == nullptr)
        return FCACHE_E_NO_MEMORY;
    // The accessor has to be set up first, because the stream is opened on it.
    if (klib_failed(m_mbdf.blockAccessor(&made->m_accessor, found)) ||
        klib_failed(block->streamOpenFile(&made->m_stream, made->m_accessor))) {
        delete made;
        return FCACHE_E_INVALID_DATA;
    }
    *handle = made;
    return FCACHE_OK;
}

u32 AbstractArchiveFile::fread(void* buffer, u32* got, u32 length, const ArchiveReadHandle* handle)
{
    // A handle opened on another archive object is refused, as its block belongs to that object's
    // container.
    if (handle == nullptr || handle->m_archive != this || handle->m_block == nullptr || handle->m_stream == nullptr)
        return FCACHE_E_BAD_ARGUMENT;
    if (!m_mbdf.isValid())
        return FCACHE_E_FAILURE;
    return handle->m_block->streamReadFile(buffer, got, length, handle->m_accessor, handle->m_stream);
}

u32 AbstractArchiveFile::fclose(ArchiveReadHandle* handle)
{
    if (handle == nullptr || handle->m_archive != this || handle->m_block == nullptr || handle->m_stream == nullptr)
        return FCACHE_E_BAD_ARGUMENT;
    if (!m_mbdf.isValid())
        return FCACHE_E_FAILURE;
    // FCACHE_E_BAD_ARGUMENT is the one result after which the stream is taken to exist still; the
    // handle's destructor then frees it. For other results the pointer is nulled to prevent a
    // second delete. The handle itself is gone in both cases, while the early returns above leave
    // it with the caller.
    const u32 rc = handle->m_block->streamCloseFile(handle->m_stream, handle->m_accessor);
    if (rc != FCACHE_E_BAD_ARGUMENT)
        handle->m_stream = nullptr; // the block destroyed it
    delete handle;
    return rc;
}

} // namespace FILECACHE
