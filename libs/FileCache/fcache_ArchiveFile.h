/*
 * Keeps an archive in two forms, an item list and an MBDF container. Packing goes from the list
 * through the container to the file, and loading fills the container first and then the list from
 * it. unpack, extract and fopen read the container alone, so editing the list after a load does
 * not change what they deliver. The usual order is initialize, addItem or addAllChildren, then
 * pack; or load, then the reading calls. A derived class installs the bridge that both directions
 * depend on.
 */
#pragma once
// Archive files: MBDF files of type "Archive" whose data blocks are file blocks, one per file or
// folder below a base folder. Items are listed from a folder and packed, or found in a loaded
// archive and extracted (all, one, or read piece by piece). A bridge decides which block class
// carries the files; ArchiveFile uses "#FILE" blocks.
#include "KLIB/ktypes.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_IMBDFObserver.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_MBDFFileBlock.h"

#include <list>
#include <string>
#include <unordered_set>

namespace FILECACHE {

class AbstractArchiveFile;
class StreamHandle;

// One item read with fopen/fread/fclose: its own accessor on the archive file.
class ArchiveReadHandle {
public:
    ArchiveReadHandle(const AbstractArchiveFile* archive, MBDFFileBlock* block) : m_archive(archive), m_block(block) {}
    ~ArchiveReadHandle();
    // A copy would delete the same stream a second time.
    ArchiveReadHandle(const ArchiveReadHandle&) = delete;
    ArchiveReadHandle& operator=(const ArchiveReadHandle&) = delete;

    const AbstractArchiveFile* m_archive;
    // Borrowed from the archive's container.
    MBDFFileBlock* m_block;
    FileAccessor m_accessor;
    // Owned by the handle until fclose lets the block destroy it.
    StreamHandle* m_stream = nullptr;
};

class AbstractArchiveFile {
public:
    // Lets a derived class choose the block class and the form of the options, which the base
    // passes around as void* without looking inside. The base does not delete its bridge.
    class IBlockBridge {
    public:
        // May return null; each block made here goes back through destroyBlock.
        virtual MBDFFileBlock* createBlock() const = 0;
        virtual void destroyBlock(MBDFFileBlock* block) const = 0;
        [[nodiscard]] virtual u32 addBlock(MBDF& mbdf, MBDFFileBlock& block) const = 0;
        // Null means that the block at this position carries no file, and the callers skip it.
        virtual MBDFFileBlock* blockPtr(MBDF& mbdf, const MBDF::iterator& position) const = 0;
        virtual const MBDFFileBlock* blockPtr(const MBDF& mbdf, const MBDF::const_iterator& position) const = 0;
        // Makes an item's options from a loaded block, whereas copyOptions makes them from what
        // the caller of addItem passed. Both may return null for no options.
        virtual void* createOptions(const MBDFFileBlock* block) const = 0;
        virtual void* copyOptions(const void* options) const = 0;
        // The base calls this for non-null options only.
        virtual void destroyOptions(const void* options) const = 0;
        // Virtual because ArchiveFile deletes its bridge through a pointer to this interface.
        virtual ~IBlockBridge() = default;
    };

    struct FileItem {
        bool directory;
        std::string name; // relative, slash-separated
        void* options;    // made by the bridge, owned by the item
    };
    // In a std::list, removing one item leaves iterators to the others valid, so a result of find
    // stays usable until its own item goes.
    typedef std::list<FileItem> ItemList;
    typedef ItemList::iterator iterator;
    typedef ItemList::const_iterator const_iterator;

    AbstractArchiveFile();
    explicit AbstractArchiveFile(u32 kind);
    virtual ~AbstractArchiveFile();
    // A copy would share the options pointers, and both objects would free them.
    AbstractArchiveFile(const AbstractArchiveFile&) = delete;
    AbstractArchiveFile& operator=(const AbstractArchiveFile&) = delete;

    // The base folder is copied.
    // Always FCACHE_OK.
    u32 initialize(const char* folder);
    // Always FCACHE_OK.
    u32 clear();
    [[nodiscard]] u32 addItem(const char* name, const void* options);
    [[nodiscard]] u32 addAllChildren();
    [[nodiscard]] u32 _addItem(bool directory, const char* name, const void* options);
    [[nodiscard]] u32 _addDirItems(const char* folder, const void* options);
    [[nodiscard]] u32 removeItem(const char* name);
    iterator find(const char* name);
    const_iterator find(const char* name) const;
    u32 fileNum() const { return static_cast<u32>(m_items.size()); }
    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    // Speaks of the item list, not of the container: after loading an archive without file blocks
    // this is false, while the reading calls test m_mbdf.isValid() instead.
    bool isValid() const { return !m_items.empty(); }

    [[nodiscard]] u32 pack(const char* folder, const char* archiveName, const char* productName, u32 version,
                           MBDFFileBlock::CompressionLevel level, u8 mask, volatile bool* stop,
                           IMBDFObserver* observer);
    [[nodiscard]] u32 pack(const char* folder, const char* archiveName, const char* productName, u8* versionBytes,
                           MBDFFileBlock::CompressionLevel level, u8 mask, volatile bool* stop,
                           IMBDFObserver* observer);
    [[nodiscard]] u32 load(const char* folder, const char* fileName, const char* productName);
    [[nodiscard]] u32 unpack(const char* folder, volatile bool* stop, IMBDFObserver* observer);
    [[nodiscard]] u32 extract(const char* folder, const char* name, IMBDFObserver* observer);
    [[nodiscard]] u32 fopen(ArchiveReadHandle** handle, const char* name);
    [[nodiscard]] u32 fread(void* buffer, u32* got, u32 length, const ArchiveReadHandle* handle);
    [[nodiscard]] u32 fclose(ArchiveReadHandle* handle);

    bool isSameProductName(const char* name) const { return m_mbdf.isSameProductName(name); }
    bool isSameFileType(const char* name) const { return m_mbdf.isSameFileType(name); }
    std::string fileType() const { return m_mbdf.fileType(); }
    std::string productName() const { return m_mbdf.productName(); }
    const u8* productVersion() const { return m_mbdf.productVersion(); }
    const MBDF& container() const { return m_mbdf; }
    // Null until initialize.
    const char* baseFolder() const { return m_hasBase ? m_baseFolder.c_str() : nullptr; }

protected:
    // Only stores the pointer. A bridge being replaced is not deleted, and options it made have to
    // be cleared while it is still set.
    void setBridge(IBlockBridge* bridge) { m_bridge = bridge; }
    IBlockBridge* bridge() const { return m_bridge; }

private:
    template <typename Version>
    [[nodiscard]] u32 packItems(const char* folder, const char* archiveName, const char* productName, Version version,
                                MBDFFileBlock::CompressionLevel level, u8 mask, volatile bool* stop,
                                IMBDFObserver* observer);
    [[nodiscard]] u32 addBlocks(MBDFFileBlock::CompressionLevel level, u8 mask);
    MBDF::iterator findBlock(const char* name);
    void destroyOptions(FileItem& item);
    std::string itemPath(const char* name) const;

    std::string m_baseFolder;
    // Tells a null base folder from an empty one, since m_baseFolder is "" for both.
    bool m_hasBase = false;
    ItemList m_items;
    // Holds the names in m_items, and the two must change together: find reports a name missing
    // here as absent without looking at the list. Renaming an item through an iterator would break
    // this.
    std::unordered_set<std::string> m_names;
    MBDF m_mbdf;
    // Owned by the derived class. While it is null, no blocks are made, listed or extracted.
    IBlockBridge* m_bridge = nullptr;
};

class ArchiveFile : public AbstractArchiveFile {
public:
    // Has no state of its own, so its methods can be const and work only on their arguments.
    class FileBlockBridge : public IBlockBridge {
    public:
        MBDFFileBlock* createBlock() const override;
        void destroyBlock(MBDFFileBlock* block) const override;
        [[nodiscard]] u32 addBlock(MBDF& mbdf, MBDFFileBlock& block) const override;
        MBDFFileBlock* blockPtr(MBDF& mbdf, const MBDF::iterator& position) const override;
        const MBDFFileBlock* blockPtr(const MBDF& mbdf, const MBDF::const_iterator& position) const override;
        void* createOptions(const MBDFFileBlock* block) const override;
        void* copyOptions(const void* options) const override;
        void destroyOptions(const void* options) const override;
    };

    ArchiveFile();
    explicit ArchiveFile(u32 kind);
    // Has to release the items itself, because the bridge is already gone when the base destructor
    // runs.
    ~ArchiveFile() override;
};

} // namespace FILECACHE
