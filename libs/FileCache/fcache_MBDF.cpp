/*
 * Keeps a container file as a top block, a list of owned data blocks and an end block, and moves
 * the whole between memory and disk. readFile walks the file block by block: it looks at a header,
 * picks a class by tag, then reads the block again into that class. writeFile checks validity
 * first, then writes the blocks in list order to a temporary file that replaces the target when
 * complete. Block positions are not stored but summed from block sizes, so cacheBlock and
 * blockAccessor need a path from an earlier read or write and a list that still matches that file.
 */
#include "FileCache/fcache_MBDF.h"

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_Hooks.h"
#include "FileCache/fcache_ReplacingFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace FILECACHE {

// addFactory and findFactory reach this map under registryLock(); code that uses the public member
// directly has to take care of threads itself.
std::map<std::string, IMBDFBlockFactory*> MBDF::m_FactoryMap;

namespace {

const char* const kSource = "FileCache/fcache_MBDF";

// Containers are made on more than one thread (project documents, update archives).
std::mutex& registryLock()
{
    // A function-local static is built on the first call, and thread-safely, so a block class may
    // register even before this file's other statics are set up.
    static std::mutex lock;
    return lock;
}

// The start of one step of a read or write: with the stop flag set, reports "Aborted." and
// answers true; else reports the step.
bool stoppedBefore(const char* step, volatile bool* stop, IMBDFObserver& report, IMBDFObserver::ProgressType type,
                   u32 current, u32 total, const char* path)
{
    if (MBDF::checkStopFlag(stop)) {
        report.onMBDFProgressChanged(type, current, total, path, "Aborted.", true);
        return true;
    }
    report.onMBDFProgressChanged(type, current, total, path, step, false);
    return false;
}

// Seeks to an absolute position that came from summed block sizes.
u32 seekTo(const FileAccessor& file, u64 position)
{
    // seek takes a signed offset, so a sum above INT64_MAX would turn negative in the cast below.
    if (position > static_cast<u64>(INT64_MAX))
        return FCACHE_E_FILE;
    return klib_failed(file.seek(FileAccessor::ORIGIN_START, static_cast<s64>(position))) ? FCACHE_E_FILE : FCACHE_OK;
}

// Byte positions reported as reading progress: scaled down together with the file size, so both
// fit the observer's 32-bit counts.
class ByteProgress {
public:
    explicit ByteProgress(u64 total)
    {
        // A total of 0x140000000 (5 GiB) does not fit 32 bits, but shifted once it is 0xA0000000,
        // so m_shift becomes 1 and position 0x100000000 is then reported as 0x80000000.
        while ((total >> m_shift) > 0xFFFFFFFFu)
            ++m_shift;
    }
    u32 operator()(u64 position) const { return static_cast<u32>(position >> m_shift); }

private:
    unsigned m_shift = 0;
};

} // namespace

// Leaves m_topBlock null: such a container is not valid, and initialize() and setOption() answer
// FCACHE_E_FAILURE.
MBDF::MBDF() = default;

MBDF::MBDF(u32 kind)
{
    // Another kind, or a failed allocation, leaves m_topBlock null, which the other methods check
    // for. The block classes are registered here so that findFactory knows their tags before the
    // first read.
    if (kind == KIND_PROJECT) {
        m_topBlock = new (std::nothrow) HLVDTopBlock();
        HLVDTopBlock::useThisBlock();
    } else if (kind == KIND_ARCHIVE) {
        m_topBlock = new (std::nothrow) MBDFTopBlock();
        MBDFTopBlock::useThisBlock();
    }
    MBDFEndBlock::useThisBlock();
}

MBDF::~MBDF()
{
    if (m_topBlock != nullptr)
        m_topBlock->clear();
    m_endBlock.clear();
    destroyBlocks();
    delete m_topBlock;
}

void MBDF::destroyBlocks()
{
    // The list owns its blocks, so iterators and block pointers taken earlier are dead after this.
    // Deleting a null entry does nothing.
    for (MBDFAbstractBlock* block : m_blocks)
        delete block;
    m_blocks.clear();
}

// Lets the addBlock template in the header report through this file's hook; the line number is the
// caller's, so from addBlock it counts lines of the header.
void MBDF::reportNoMemory(int line)
{
    fcacheDebugBreak(kSource, static_cast<u32>(line));
}

u32 MBDF::clear()
{
    // The top block object itself stays, emptied, because its class was fixed by the constructor's
    // kind. m_path is kept too.
    if (m_topBlock != nullptr)
        m_topBlock->clear();
    m_endBlock.clear();
    destroyBlocks();
    return FCACHE_OK;
}

u32 MBDF::initialize(const char* fileType, const char* productName, u32 version, const u8* uuid, u32 uuidSize)
{
    clear();
    if (m_topBlock == nullptr)
        return FCACHE_E_FAILURE;
    const u32 top = m_topBlock->initialize(fileType, productName, version, uuid, uuidSize);
    // The end block is set up even when the top block failed; either failure is reported as the
    // same FCACHE_E_FAILURE.
    const u32 end = m_endBlock.initialize();
    return top == FCACHE_OK && end == FCACHE_OK ? FCACHE_OK : FCACHE_E_FAILURE;
}

u32 MBDF::initialize(const char* fileType, const char* productName, u8* versionBytes, const u8* uuid, u32 uuidSize)
{
    clear();
    if (m_topBlock == nullptr)
        return FCACHE_E_FAILURE;
    const u32 top = m_topBlock->initialize(fileType, productName, versionBytes, uuid, uuidSize);
    const u32 end = m_endBlock.initialize();
    return top == FCACHE_OK && end == FCACHE_OK ? FCACHE_OK : FCACHE_E_FAILURE;
}

bool MBDF::isValid() const
{
    if (m_topBlock == nullptr || !m_topBlock->isValid() || !m_endBlock.isValid())
        return false;
    // A null entry makes the whole container invalid, and through that size() becomes 0 and
    // writeFile refuses to start.
    for (const MBDFAbstractBlock* block : m_blocks) {
        if (block == nullptr || !block->isValid())
            return false;
    }
    return true;
}

bool MBDF::isSameProductName(const char* name) const
{
    return name != nullptr && productName() == name;
}

bool MBDF::isSameFileType(const char* name) const
{
    return name != nullptr && fileType() == name;
}

bool MBDF::isSameUUID(const u8* bytes, u32 size) const
{
    return BinaryAccessor::isSameBinary(uuid(), uuidSize(), bytes, size);
}

bool MBDF::isDataCached() const
{
    // The top and end blocks are not asked, and null entries are passed over, so a container
    // without data blocks counts as cached.
    for (const MBDFAbstractBlock* block : m_blocks) {
        if (block != nullptr && !block->isDataCached())
            return false;
    }
    return true;
}

std::string MBDF::fileType() const
{
    return m_topBlock != nullptr ? m_topBlock->blockSubTag() : std::string();
}

std::string MBDF::productName() const
{
    return m_topBlock != nullptr ? m_topBlock->productName() : std::string();
}

const u8* MBDF::productVersion() const
{
    return m_topBlock != nullptr ? m_topBlock->productVersion() : nullptr;
}

const u8* MBDF::uuid() const
{
    return m_topBlock != nullptr ? m_topBlock->uuid() : nullptr;
}

u32 MBDF::uuidSize() const
{
    return m_topBlock != nullptr ? m_topBlock->uuidSize() : 0;
}

u32 MBDF::setOption(const void* bytes, u32 length)
{
    return m_topBlock != nullptr ? m_topBlock->setOption(bytes, length) : FCACHE_E_FAILURE;
}

const u8* MBDF::option() const
{
    return m_topBlock != nullptr ? m_topBlock->option() : nullptr;
}

u32 MBDF::optionSize() const
{
    return m_topBlock != nullptr ? static_cast<u32>(m_topBlock->optionSize()) : 0;
}

u64 MBDF::size() const
{
    if (!isValid())
        return 0;
    u64 total = m_topBlock->size() + m_endBlock.size();
    for (const MBDFAbstractBlock* block : m_blocks)
        total += block->size();
    return total;
}

MBDF::iterator MBDF::blockIt(u32 n)
{
    // An index past the last block gives end() instead of advancing beyond the list. The walk is
    // linear in n, so loops over all blocks should step an iterator.
    if (n >= m_blocks.size())
        return m_blocks.end();
    iterator it = m_blocks.begin();
    std::advance(it, n);
    return it;
}

MBDF::const_iterator MBDF::blockIt(u32 n) const
{
    if (n >= m_blocks.size())
        return m_blocks.end();
    const_iterator it = m_blocks.begin();
    std::advance(it, n);
    return it;
}

MBDFAbstractBlock& MBDF::block(const_iterator position) const
{
    // Callers get a reference in every case and test isNull() to tell a missing block from a real
    // one.
    if (position == m_blocks.end() || *position == nullptr)
        return MBDFNullBlock::getInstance();
    return **position;
}

u32 MBDF::removeBlock(iterator position)
{
    if (position == m_blocks.end())
        return FCACHE_E_FAILURE;
    delete *position;
    // Erasing from a std::list invalidates just this position; iterators to the other blocks stay
    // usable.
    m_blocks.erase(position);
    return FCACHE_OK;
}

u64 MBDF::offset(const_iterator position) const
{
    // With a top block of 512 bytes and data blocks of 256 and 1024, end() gives 1792 after two
    // steps. Sizes come from the headers, so uncached blocks count in full.
    u64 at = m_topBlock != nullptr ? m_topBlock->size() : 0;
    u64 steps = 0;
    for (const_iterator it = m_blocks.begin(); it != position && it != m_blocks.end(); ++it, ++steps) {
        if (*it != nullptr)
            at += (*it)->size();
    }
    // Added once per call rather than per step; relaxed order is enough because the counter guards
    // no other data.
    m_offsetSteps.fetch_add(steps, std::memory_order_relaxed);
    return at;
}

u32 MBDF::cacheBlock(iterator position, FileAccessor* file)
{
    if (m_path.empty())
        return FCACHE_E_FILE;
    MBDFAbstractBlock& target = block(position);
    const u64 at = offset(position);
    if (target.isNull())
        return FCACHE_E_INVALID_DATA;
    // There is nothing to load, so the file is not opened and the block just drops its buffer.
    if (target.dataSize() == 0)
        return target.uncache();
    FileAccessor local;
    FileAccessor* reader = file;
    // An accessor passed in must already be open on this container's file; it is moved to the
    // block and left open, which spares reopening the file for each block.
    if (reader == nullptr) {
        if (klib_failed(local.open(m_path.c_str(), FileAccessor::OPEN_READ)))
            return FCACHE_E_FILE;
        reader = &local;
    }
    if (klib_failed(seekTo(*reader, at)))
        return FCACHE_E_FILE;
    // This reads the whole block again, header and option included, not just the data.
    const u32 rc = target.readFromFile(*reader, true);
    if (klib_failed(rc))
        return rc;
    return target.isValid() ? FCACHE_OK : FCACHE_E_INVALID_DATA;
}

u32 MBDF::uncacheBlock(iterator position)
{
    MBDFAbstractBlock& target = block(position);
    if (target.isNull())
        return FCACHE_E_FAILURE;
    return target.uncache();
}

u32 MBDF::blockAccessor(FileAccessor* file, const_iterator position) const
{
    if (file == nullptr)
        return FCACHE_E_BAD_ARGUMENT;
    if (m_path.empty())
        return FCACHE_E_FILE;
    if (block(position).isNull())
        return FCACHE_E_INVALID_DATA;
    // The overload below keeps an open accessor as it is, and this one might be open on a
    // different file, so it is closed to force opening m_path.
    if (file->isOpened())
        (void)file->close(); // the accessor is reused either way; the open below reports
    return blockAccessor(file, position, offset(position));
}

u32 MBDF::blockAccessor(FileAccessor* file, const_iterator position, u64 at) const
{
    if (file == nullptr)
        return FCACHE_E_BAD_ARGUMENT;
    if (m_path.empty())
        return FCACHE_E_FILE;
    if (block(position).isNull())
        return FCACHE_E_INVALID_DATA;
    if (!file->isOpened() && klib_failed(file->open(m_path.c_str(), FileAccessor::OPEN_READ)))
        return FCACHE_E_FILE;
    // The caller's offset is taken as given; a stale one puts the accessor in the middle of
    // another block.
    return seekTo(*file, at);
}

u32 MBDF::refresh()
{
    // Goes straight to readFile with data left uncached, so no observer is told and m_systemError
    // keeps its earlier value.
    return readFile(m_path.c_str(), false, nullptr, nullptr);
}

u32 MBDF::readAll(const char* path, bool cacheData, volatile bool* stop, IMBDFObserver* observer)
{
    // Every file-system failure of the read ends it at once: errno is then still its own.
    errno = 0;
    const u32 rc = readFile(path, cacheData, stop, observer);
    // Saved before the observer runs, since its callback may change errno.
    m_systemError = rc == FCACHE_E_FILE ? errno : 0;
    if (klib_failed(rc) && observer != nullptr)
        observer->onMBDFErrorOccurred(IMBDFObserver::PROGRESS_READING, path, rc);
    return rc;
}

u32 MBDF::writeAll(const char* path, volatile bool* stop, IMBDFObserver* observer)
{
    m_systemError = 0;
    const u32 rc = writeFile(path, stop, observer);
    // writeFile stores whatever errno held after writing, even on success or a stop, so the value
    // is dropped here unless the result is a file failure.
    if (rc != FCACHE_E_FILE)
        m_systemError = 0;
    if (klib_failed(rc) && observer != nullptr)
        observer->onMBDFErrorOccurred(IMBDFObserver::PROGRESS_WRITING, path, rc);
    return rc;
}

u32 MBDF::readFile(const char* path, bool cacheData, volatile bool* stop, IMBDFObserver* observer)
{
    if (path == nullptr)
        return FCACHE_E_FAILURE;
    // Copied first because refresh() passes m_path's own characters, which the assignment below
    // could overwrite while reading them.
    const std::string filePath(path);
    m_path = filePath;
    IMBDFObserver& report = observer != nullptr ? *observer : DummyMBDFObserver::instance();
    const IMBDFObserver::ProgressType reading = IMBDFObserver::PROGRESS_READING;
    const char* name = filePath.c_str();

    FileAccessor file;
    if (klib_failed(file.open(name, FileAccessor::OPEN_READ)))
        return FCACHE_E_FILE;
    u64 fileSize = 0;
    if (!file.length(&fileSize))
        return FCACHE_E_FILE;
    const ByteProgress at(fileSize);
    // The old blocks survive until here: a file that cannot be opened or measured leaves them in
    // place, although m_path already names the new file.
    clear();
    if (m_topBlock == nullptr)
        return FCACHE_E_FAILURE;
    if (klib_failed(file.seek(FileAccessor::ORIGIN_START, 0)))
        return FCACHE_E_FILE;

    // A stop counts as FCACHE_OK and leaves the blocks read so far, so callers have to look at
    // their own flag before using the contents.
    if (stoppedBefore("Reading top block...", stop, report, reading, 0, at(fileSize), name))
        return FCACHE_OK;
    u32 rc = m_topBlock->readFromFile(file, true);
    if (klib_failed(rc))
        return rc;
    if (!m_topBlock->isValid())
        return FCACHE_E_INVALID_DATA;

    u64 start = 0;
    for (;;) {
        if (!file.position(&start))
            return FCACHE_E_FILE;
        // Not an equality test: skipping padding that is missing at the end of the file can leave
        // the position beyond fileSize. A file without an end block also leaves the loop here and
        // is then judged by the end block's read.
        if (start >= fileSize)
            break;
        if (stoppedBefore("Reading data blocks...", stop, report, reading, at(start), at(fileSize), name))
            return FCACHE_OK;
        // The class to create depends on the tag, so a plain block first reads header and option
        // without the data, and the file goes back to start for the real read.
        MBDFAbstractBlock probe;
        rc = probe.readFromFile(file, false);
        if (klib_failed(rc))
            return rc;
        if (!probe.isValid())
            return FCACHE_E_INVALID_DATA;
        if (klib_failed(seekTo(file, start)))
            return FCACHE_E_FILE;
        const u8* area = probe.fixedHeader().tagArea;
        // The tag may fill the area without a terminating zero, so the length is bounded by the
        // area.
        const std::string key(reinterpret_cast<const char*>(area),
                              strnlen(reinterpret_cast<const char*>(area), MBDFAbstractBlock::TAG_AREA_SIZE));
        // The file already stands at start again, so the end block's read below begins at its own
        // header.
        if (key == MBDFEndBlock::tagText())
            break;
        IMBDFBlockFactory* factory = findFactory(key);
        // An unknown tag becomes a plain block, which keeps its bytes and can be written out
        // again.
        MBDFAbstractBlock* made = factory != nullptr ? factory->create() : new (std::nothrow) MBDFAbstractBlock();
        if (made == nullptr) {
            fcacheDebugBreak(kSource, __LINE__);
            return FCACHE_E_NO_MEMORY;
        }
        rc = made->readFromFile(file, cacheData);
        if (klib_failed(rc) || !made->isValid()) {
            // Until insertBlock takes it, the block belongs to this function; insertBlock deletes
            // it itself on failure, so the return below must not.
            delete made;
            return klib_failed(rc) ? rc : FCACHE_E_INVALID_DATA;
        }
        if (klib_failed(insertBlock(m_BLOCKINDEX_TAIL, made)))
            return FCACHE_E_NO_MEMORY;
    }

    if (stoppedBefore("Reading end block...", stop, report, reading, at(start), at(fileSize), name))
        return FCACHE_OK;
    rc = m_endBlock.readFromFile(file, true);
    if (klib_failed(rc))
        return rc;
    if (!m_endBlock.isValid())
        return FCACHE_E_INVALID_DATA;
    report.onMBDFProgressChanged(reading, at(fileSize), at(fileSize), name, "Finished.", true);
    return FCACHE_OK;
}

u32 MBDF::writeFile(const char* path, volatile bool* stop, IMBDFObserver* observer)
{
    if (path == nullptr || !isValid())
        return FCACHE_E_FAILURE;
    const std::string filePath(path);
    m_path = filePath;
    IMBDFObserver& report = observer != nullptr ? *observer : DummyMBDFObserver::instance();

    // The previous file stays untouched until the new one is complete.
    ReplacingFile target(filePath);
    if (klib_failed(target.create())) {
        m_systemError = target.systemError();
        return FCACHE_E_FILE;
    }
    FileAccessor file;
    errno = 0;
    if (klib_failed(file.open(target.temporaryPath().c_str(), FileAccessor::OPEN_CREATE_RW))) {
        m_systemError = errno;
        return FCACHE_E_FILE;
    }
    // writeBlocks returns FCACHE_OK for a stop as well; without this flag a half-written file
    // would be committed.
    bool stopped = false;
    errno = 0;
    const u32 rc = writeBlocks(file, filePath.c_str(), stop, report, &stopped);
    // Taken before close(), which may set errno for reasons of its own.
    m_systemError = errno;
    errno = 0;
    // Closed explicitly before the commit, because some write errors show up only on closing and
    // must keep the old file in place.
    const u32 closed = file.close();
    if (klib_failed(rc) || stopped)
        return rc;
    if (klib_failed(closed)) {
        m_systemError = errno;
        return FCACHE_E_FILE;
    }
    const u32 committed = target.commit();
    m_systemError = target.systemError();
    return committed;
}

u32 MBDF::writeBlocks(const FileAccessor& file, const char* path, volatile bool* stop, IMBDFObserver& report,
                      bool* stopped)
{
    const IMBDFObserver::ProgressType writing = IMBDFObserver::PROGRESS_WRITING;
    // Top and end block add two steps: with three data blocks the total is 5, the top block
    // reports 0, the data blocks 1 to 3, the end block 4 and the finish 5.
    const u32 total = blockNum() + 2;
    if (klib_failed(file.seek(FileAccessor::ORIGIN_START, 0)))
        return FCACHE_E_FILE;
    *stopped = stoppedBefore("Writing top block...", stop, report, writing, 0, total, path);
    if (*stopped)
        return FCACHE_OK;
    u32 rc = m_topBlock->writeToFile(file);
    if (klib_failed(rc))
        return rc;
    u32 number = 1;
    for (MBDFAbstractBlock* block : m_blocks) {
        *stopped = stoppedBefore("Writing data blocks...", stop, report, writing, number, total, path);
        if (*stopped)
            return FCACHE_OK;
        if (block != nullptr) {
            rc = block->writeToFile(file);
            if (klib_failed(rc))
                return rc;
        }
        ++number;
    }
    *stopped = stoppedBefore("Writing end block...", stop, report, writing, number, total, path);
    if (*stopped)
        return FCACHE_OK;
    rc = m_endBlock.writeToFile(file);
    if (klib_failed(rc))
        return rc;
    report.onMBDFProgressChanged(writing, number + 1, total, path, "Finshed.", true);
    return FCACHE_OK;
}

u32 MBDF::insertBlock(u32 index, MBDFAbstractBlock* block)
{
    // Inserts before the given index, so index 1 in a list A, B gives A, new, B; an index past the
    // end appends, just as the tail value does.
    iterator position = index == m_BLOCKINDEX_TAIL ? m_blocks.end() : blockIt(index);
    try {
        m_blocks.insert(position, block);
    } catch (const std::bad_alloc&) {
        // Ownership passed to this function with the call, so the block is destroyed when the list
        // cannot take it.
        delete block;
        reportNoMemory(__LINE__);
        return FCACHE_E_FAILURE;
    }
    return FCACHE_OK;
}

std::string MBDF::makeFullPath(const char* folder, const char* name)
{
    if (name == nullptr)
        return std::string();
    if (folder == nullptr || folder[0] == '\0')
        return std::string(name);
    // The slash is added without a look at the folder's last character: "a/b" and "c" give
    // "a/b/c".
    return std::string(folder) + "/" + name;
}

bool MBDF::checkStopFlag(volatile bool* stop)
{
    // A null flag means the work cannot be stopped. The flag is volatile, so every call reads it
    // afresh.
    return stop != nullptr && *stop;
}

u32 MBDF::addFactory(const char* tag, IMBDFBlockFactory& factory)
{
    if (tag == nullptr)
        return FCACHE_E_FAILURE;
    std::lock_guard<std::mutex> hold(registryLock());
    // The map keeps a bare pointer, so the factory must live as long as lookups can happen.
    m_FactoryMap.emplace(std::string(tag), &factory);
    return FCACHE_OK;
}

IMBDFBlockFactory* MBDF::findFactory(const std::string& tag)
{
    std::lock_guard<std::mutex> hold(registryLock());
    const auto found = m_FactoryMap.find(tag);
    // The pointer is used after the lock is released, which works because entries are not removed
    // from the map. Null sends readFile to a plain block.
    return found != m_FactoryMap.end() ? found->second : nullptr;
}

} // namespace FILECACHE
