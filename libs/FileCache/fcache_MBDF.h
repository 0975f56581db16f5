#pragma once
// One MBDF file in memory: the top block, the data blocks in file order and the end block "#END".
// Read and written whole, with progress reports and a stop flag read between blocks. Data blocks
// are made by the factory registered for their tag; unknown tags stay plain blocks.
#include "KLIB/ktypes.h"
#include "FileCache/fcache_IMBDFObserver.h"
#include "FileCache/fcache_MBDFAbstractBlock.h"
#include "FileCache/fcache_MBDFBlockFactory.h"
#include "FileCache/fcache_MBDFEndBlock.h"
#include "FileCache/fcache_MBDFNullBlock.h"
#include "FileCache/fcache_MBDFTopBlock.h"
#include "FileCache/fcache_Status.h"
#include "FileCache/fcache_Uuid.h"

#include <atomic>
#include <list>
#include <map>
#include <new>
#include <string>

namespace FILECACHE {

class FileAccessor;

class MBDF {
public:
    typedef std::list<MBDFAbstractBlock*> BlockList;
    typedef BlockList::iterator iterator;
    typedef BlockList::const_iterator const_iterator;

    static constexpr u32 KIND_PROJECT = 4;
    static constexpr u32 KIND_ARCHIVE = 16;
    static const u32 m_BLOCKINDEX_TAIL = 0xFFFFFFFF;
    // Tag text -> factory of the class that reads blocks of that tag. Filled at run time by the
    // block classes' useThisBlock(); never shrinks.
    static std::map<std::string, IMBDFBlockFactory*> m_FactoryMap;

    MBDF();
    explicit MBDF(u32 kind);
    virtual ~MBDF();
    MBDF(const MBDF&) = delete;
    MBDF& operator=(const MBDF&) = delete;

    // Always FCACHE_OK.
    u32 clear();
    [[nodiscard]] u32 initialize(const char* fileType, const char* productName, u32 version, const u8* uuid,
                                 u32 uuidSize);
    [[nodiscard]] u32 initialize(const char* fileType, const char* productName, u8* versionBytes, const u8* uuid,
                                 u32 uuidSize);

    virtual bool isValid() const;
    bool isSameProductName(const char* name) const;
    bool isSameFileType(const char* name) const;
    bool isSameUUID(const u8* uuid, u32 size) const;
    bool isDataCached() const;
    std::string fileType() const;
    std::string productName() const;
    const u8* productVersion() const;
    const u8* uuid() const;
    u32 uuidSize() const;
    [[nodiscard]] u32 setOption(const void* bytes, u32 length);
    const u8* option() const;
    u32 optionSize() const;
    // Bytes of the file this container writes; 0 when it is not valid.
    u64 size() const;
    const std::string& path() const { return m_path; }

    BaseTopBlock* topBlock() { return m_topBlock; }
    const BaseTopBlock* topBlock() const { return m_topBlock; }
    MBDFEndBlock& endBlock() { return m_endBlock; }
    const MBDFEndBlock& endBlock() const { return m_endBlock; }

    iterator begin() { return m_blocks.begin(); }
    iterator end() { return m_blocks.end(); }
    const_iterator begin() const { return m_blocks.begin(); }
    const_iterator end() const { return m_blocks.end(); }
    u32 blockNum() const { return static_cast<u32>(m_blocks.size()); }
    iterator blockIt(u32 n);
    const_iterator blockIt(u32 n) const;
    // The block at the position; the null block for end() or an empty entry.
    MBDFAbstractBlock& block(const_iterator position) const;
    // Takes the block out of the list and destroys it (the container owns its blocks).
    [[nodiscard]] u32 removeBlock(iterator position);
    // Byte offset of the block in the file (for end(): the end block's offset). Sums the sizes of
    // the blocks before it: a walk over all blocks keeps a running offset instead.
    u64 offset(const_iterator position) const;
    // Blocks stepped over by offset() so far: the work behind it, so that callers and tests can
    // see a walk over all blocks stay linear in their number.
    u64 offsetSteps() const { return m_offsetSteps.load(std::memory_order_relaxed); }
    [[nodiscard]] u32 cacheBlock(iterator position, FileAccessor* file);
    [[nodiscard]] u32 uncacheBlock(iterator position);
    // Opens the container's file read-only in file, positioned at the block.
    [[nodiscard]] u32 blockAccessor(FileAccessor* file, const_iterator position) const;
    // The same for a block whose offset `at` the caller keeps while walking the blocks; an accessor
    // that is already open (on this container's file) stays open and is only moved.
    [[nodiscard]] u32 blockAccessor(FileAccessor* file, const_iterator position, u64 at) const;

    [[nodiscard]] virtual u32 refresh();
    [[nodiscard]] virtual u32 readAll(const char* path, bool cacheData, volatile bool* stop, IMBDFObserver* observer);
    [[nodiscard]] virtual u32 writeAll(const char* path, volatile bool* stop, IMBDFObserver* observer);
    // The system's error number (errno) behind the last readAll or writeAll that failed with
    // FCACHE_E_FILE, so that a person is told why; 0 after any other result, and when the file's
    // bytes rather than the system were at fault. ENXIO: a read or a save met a device, FIFO or
    // socket where a regular file belongs, and left it alone.
    int systemError() const { return m_systemError; }

    // Block class templates: T names its tag through a static T::tagText().
    template <typename T>
    T* blockPtr(const_iterator position) const;
    template <typename T>
    iterator find(iterator from, const char* subtag);
    template <typename T>
    const_iterator find(const_iterator from, const char* subtag) const;
    template <typename T>
    [[nodiscard]] u32 addBlock(u32 index, const T& block);

    static std::string makeFullPath(const char* folder, const char* name);
    static bool checkStopFlag(volatile bool* stop);
    // FCACHE_E_FAILURE only for a null tag; a tag registered twice keeps its first factory.
    static u32 addFactory(const char* tag, IMBDFBlockFactory& factory);
    // Registers the factory of block class T under T's tag, once per process: what a block
    // class's useThisBlock() does.
    template <typename T>
    static u32 useBlockClass()
    {
        static const u32 registered = addFactory(T::tagText(), MBDFBlockFactory<T>::instance());
        (void)registered;
        return FCACHE_OK;
    }
    static IMBDFBlockFactory* findFactory(const std::string& tag);

private:
    [[nodiscard]] u32 readFile(const char* path, bool cacheData, volatile bool* stop, IMBDFObserver* observer);
    [[nodiscard]] u32 writeFile(const char* path, volatile bool* stop, IMBDFObserver* observer);
    [[nodiscard]] u32 writeBlocks(const FileAccessor& file, const char* path, volatile bool* stop,
                                  IMBDFObserver& observer, bool* stopped);
    void destroyBlocks();
    [[nodiscard]] u32 insertBlock(u32 index, MBDFAbstractBlock* block);
    static void reportNoMemory(int line);

    BlockList m_blocks;
    BaseTopBlock* m_topBlock = nullptr;
    MBDFEndBlock m_endBlock;
    std::string m_path;
    int m_systemError = 0;
    mutable std::atomic<u64> m_offsetSteps{0};
};

template <typename T>
T* MBDF::blockPtr(const_iterator position) const
{
    if (position == m_blocks.end() || *position == nullptr)
        return nullptr;
    if ((*position)->blockTag() != T::tagText())
        return nullptr;
    return dynamic_cast<T*>(*position);
}

template <typename T>
MBDF::iterator MBDF::find(iterator from, const char* subtag)
{
    for (iterator it = from; it != m_blocks.end(); ++it) {
        if (blockPtr<T>(it) != nullptr && (subtag == nullptr || (*it)->blockSubTag() == subtag))
            return it;
    }
    return m_blocks.end();
}

template <typename T>
MBDF::const_iterator MBDF::find(const_iterator from, const char* subtag) const
{
    for (const_iterator it = from; it != m_blocks.end(); ++it) {
        if (blockPtr<T>(it) != nullptr && (subtag == nullptr || (*it)->blockSubTag() == subtag))
            return it;
    }
    return m_blocks.end();
}

template <typename T>
u32 MBDF::addBlock(u32 index, const T& block)
{
    T* copy = new (std::nothrow) T();
    if (copy == nullptr) {
        reportNoMemory(__LINE__);
        return FCACHE_E_FAILURE;
    }
    *copy = block;
    return insertBlock(index, copy);
}

} // namespace FILECACHE
