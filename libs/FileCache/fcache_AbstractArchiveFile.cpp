/*
 * Builds the item list of an archive from a folder on disk, packs that list into an MBDF container
 * and turns a loaded container back into a list. addItem and _addDirItems call each other to walk
 * the tree, and _addItem records what they find in m_items, with m_names holding the same names
 * for quick lookup. pack passes the list through addBlocks, which gets its blocks from the bridge,
 * and the container then writes the file. initialize has to come before listing, because item
 * names are resolved against the base folder it stores, and it empties the list.
 */
#include "FileCache/fcache_ArchiveFile.h"

#include "FileCache/fcache_Hooks.h"
#include "FileCache/fcache_Status.h"
#include "FileCache/fcache_Uuid.h"
#include "KLIB/kbuffer.h"

#include <cstring>
#include <sys/stat.h>

namespace FILECACHE {

namespace {

const char* const kSource = "FileCache/fcache_ArchiveFile";
constexpr u32 kUuidSize = 16;

enum class EntryKind { FileOrFolder, Link, Other, Unknown };

// What path names, without following a link. Only files and folders are packed: a FIFO would be
// waited on for a writer, a socket or device cannot be read as a file.
EntryKind entryKind(const std::string& path)
{
    struct stat st;
    // lstat reports on the link itself; stat would give the mode of its target and the link test
    // below could not match. A path that cannot be examined becomes Unknown, which addItem lets
    // through to fsw_getAttribute.
    if (lstat(path.c_str(), &st) != 0)
        return EntryKind::Unknown;
    if (S_ISLNK(st.st_mode))
        return EntryKind::Link;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? EntryKind::FileOrFolder : EntryKind::Other;
}

} // namespace

AbstractArchiveFile::AbstractArchiveFile() = default;

AbstractArchiveFile::AbstractArchiveFile(u32 kind) : m_mbdf(kind) {}

AbstractArchiveFile::~AbstractArchiveFile()
{
    // For an ArchiveFile this finds an empty list, since its own destructor has already released
    // the items and taken the bridge away.
    clear();
}

std::string AbstractArchiveFile::itemPath(const char* name) const
{
    return MBDF::makeFullPath(baseFolder(), name);
}

u32 AbstractArchiveFile::initialize(const char* folder)
{
    // Null and "" are kept apart: both store an empty string, but only null makes baseFolder()
    // return null.
    m_hasBase = folder != nullptr;
    m_baseFolder = folder != nullptr ? folder : "";
    // Listed names are relative to the former base folder, so the list and the container are
    // emptied along with it.
    clear();
    m_mbdf.clear();
    return FCACHE_OK;
}

void AbstractArchiveFile::destroyOptions(FileItem& item)
{
    // Options go back to the bridge that made them. The pointer is then nulled, so a second call
    // for the same item does nothing.
    if (m_bridge != nullptr && item.options != nullptr)
        m_bridge->destroyOptions(item.options);
    item.options = nullptr;
}

u32 AbstractArchiveFile::clear()
{
    // FileItem has no destructor that frees its options, so they are released before the list
    // drops the pointers. m_names must be emptied as well, or _addItem would take a later item of
    // the same name for a duplicate.
    for (FileItem& item : m_items)
        destroyOptions(item);
    m_items.clear();
    m_names.clear();
    return FCACHE_OK;
}

// Lists a file, or a folder with everything below it. FCACHE_OK does not prove that the item was
// listed: "..", links and special files are skipped with success.
u32 AbstractArchiveFile::addItem(const char* name, const void* options)
{
    if (name == nullptr || name[0] == '\0')
        return FCACHE_E_FAILURE;
    if (std::strcmp(name, "..") == 0)
        return FCACHE_OK;
    // The base folder itself, named ".", is exempt from the type test, so a base folder that is
    // reached through a link can still be packed.
    const std::string path = itemPath(name);
    // Links are not followed: packing stays inside the folder it was given.
    const EntryKind kind = std::strcmp(name, ".") != 0 ? entryKind(path) : EntryKind::FileOrFolder;
    if (kind == EntryKind::Link) {
        FCACHE_DEVICELOG(kSource, "[W] AbstractArchiveFile::addItem - skipping a symbolic link! [%s]\n", name);
        return FCACHE_OK;
    }
    if (kind == EntryKind::Other) {
        FCACHE_DEVICELOG(
            kSource, "[W] AbstractArchiveFile::addItem - skipping what is neither a file nor a folder! [%s]\n", name);
        return FCACHE_OK;
    }
    // Bit 0x80 decides below whether the name is treated as a folder and walked.
    u32 attr = 0;
    if (klib_failed(static_cast<u32>(fsw_getAttribute(&attr, path.c_str())))) {
        FCACHE_DEVICELOG(kSource, "[E] AbstractArchiveFile::addItem - cannot read a file attribution! [%s]\n", name);
        return FCACHE_E_FAILURE;
    }
    // _addItem fails only for a null name; a folder that cannot be listed is logged by
    // _addDirItems and left out, the rest is still added.
    if ((attr & 0x80) == 0) {
        (void)_addItem(false, name, options);
    } else {
        // A folder is listed ahead of its contents, so its block also comes first in the archive.
        // The base folder gets no item of its own: with one file b.txt in folder a, the list is
        // "a", "a/b.txt".
        if (std::strcmp(name, ".") != 0)
            (void)_addItem(true, name, options);
        (void)_addDirItems(name, options);
    }
    return FCACHE_OK;
}

u32 AbstractArchiveFile::addAllChildren()
{
    return addItem(".", nullptr);
}

u32 AbstractArchiveFile::_addItem(bool directory, const char* name, const void* options)
{
    if (name == nullptr)
        return FCACHE_E_FAILURE;
    // A duplicate counts as success, and the first entry keeps its options.
    if (m_names.count(name) != 0)
        return FCACHE_OK;
    // The item holds what copyOptions returns and not the caller's pointer, so destroyOptions only
    // ever receives what the bridge made. The result may be null, as it is with FileBlockBridge.
    void* copied = m_bridge != nullptr && options != nullptr ? m_bridge->copyOptions(options) : nullptr;
    m_items.push_back(FileItem{directory, name, copied});
    m_names.insert(name);
    return FCACHE_OK;
}

// Hands each entry to addItem, which calls back here for a subfolder, so one listing stays open
// per level of the tree. A listing that breaks off midway keeps the entries found so far and still
// returns FCACHE_OK if it closes properly.
u32 AbstractArchiveFile::_addDirItems(const char* folder, const void* options)
{
    if (folder == nullptr || folder[0] == '\0')
        return FCACHE_E_FAILURE;
    if (std::strcmp(folder, "..") == 0)
        return FCACHE_OK;
    const std::string path = itemPath(folder);
    FSW_DIR_HANDLE listing = nullptr;
    if (klib_failed(static_cast<u32>(fsw_openDir(&listing, path.c_str())))) {
        FCACHE_DEVICELOG(kSource, "[E] AbstractArchiveFile::addItem - cannot open a directory! [%s]\n", path.c_str());
        return FCACHE_E_FAILURE;
    }
    const bool top = std::strcmp(folder, ".") == 0;
    for (;;) {
        // Each entry takes two calls, one for its size and one to read it into a buffer of that
        // size. The end of the listing is accepted from either call.
        u32 size = 0;
        const u32 sized = static_cast<u32>(fsw_readDirSize(listing, &size));
        if (sized == static_cast<u32>(FSW_E_NOENT)) // no more entries
            break;
        if (klib_failed(sized) || size == 0) {
            FCACHE_DEVICELOG(kSource, "[E] AbstractArchiveFile::addItem - cannot get a directory entry size!\n");
            break;
        }
        KLIB::KBuffer<unsigned char> buffer(0, "fcache_dirent", size);
        // Errors inside the loop use break and not return, so that the listing is still closed
        // below.
        if (buffer.data() == nullptr)
            break;
        char* entry = reinterpret_cast<char*>(buffer.data());
        // itemName is built before the read result is checked, because the log needs it; the
        // terminator keeps entry a valid string even if the read wrote nothing.
        entry[0] = '\0';
        const u32 read = static_cast<u32>(fsw_readDir(listing, entry, size));
        // Names stay relative to the base folder: entry "b.txt" becomes "a/b.txt" in folder "a",
        // but plain "b.txt" in ".".
        const std::string itemName = top ? std::string(entry) : std::string(folder) + "/" + entry;
        if (klib_failed(read)) {
            if (read != static_cast<u32>(FSW_E_NOENT))
                FCACHE_DEVICELOG(kSource, "[E] AbstractArchiveFile::addItem - cannot read a directory entry! [%s]\n",
                                 itemName.c_str());
            break;
        }
        // addItem compares whole names, so "a/." and "a/.." would pass its tests; the first would
        // list the same folder over and over, the second would climb out of it.
        if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0)
            continue;
        // An entry that is already listed is passed over with its whole subtree, so a second walk
        // does not pick up files added inside a known folder. Calling addItem on that folder
        // directly does.
        if (m_names.count(itemName) != 0)
            continue;
        (void)addItem(itemName.c_str(), options); // an entry that cannot be read is logged and left out
    }
    if (klib_failed(static_cast<u32>(fsw_closeDir(listing)))) {
        FCACHE_DEVICELOG(kSource, "[E] AbstractArchiveFile::addItem - cannot close a directory! [%s]\n", folder);
        return FCACHE_E_FAILURE;
    }
    return FCACHE_OK;
}

// Removes this one entry only: the items below a removed folder stay listed, and a loaded
// container keeps its block.
u32 AbstractArchiveFile::removeItem(const char* name)
{
    if (name == nullptr)
        return FCACHE_E_FAILURE;
    iterator found = find(name);
    if (found == m_items.end())
        return FCACHE_E_FAILURE;
    destroyOptions(*found);
    // The name is erased from the set first, because erasing the list node destroys found->name.
    m_names.erase(found->name);
    m_items.erase(found);
    return FCACHE_OK;
}

// m_names settles a miss without a scan; only a hit walks the list. The match is exact, on the
// relative name.
AbstractArchiveFile::iterator AbstractArchiveFile::find(const char* name)
{
    if (name == nullptr || m_names.count(name) == 0)
        return m_items.end();
    for (iterator it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->name == name)
            return it;
    }
    return m_items.end();
}

AbstractArchiveFile::const_iterator AbstractArchiveFile::find(const char* name) const
{
    if (name == nullptr || m_names.count(name) == 0)
        return m_items.end();
    for (const_iterator it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->name == name)
            return it;
    }
    return m_items.end();
}

u32 AbstractArchiveFile::pack(const char* folder, const char* archiveName, const char* productName, u32 version,
                              MBDFFileBlock::CompressionLevel level, u8 mask, volatile bool* stop,
                              IMBDFObserver* observer)
{
    return packItems(folder, archiveName, productName, version, level, mask, stop, observer);
}

u32 AbstractArchiveFile::pack(const char* folder, const char* archiveName, const char* productName, u8* versionBytes,
                              MBDFFileBlock::CompressionLevel level, u8 mask, volatile bool* stop,
                              IMBDFObserver* observer)
{
    return packItems(folder, archiveName, productName, versionBytes, level, mask, stop, observer);
}

// Version is u32 or u8* and is only handed on to m_mbdf.initialize. The template can live here and
// not in the header because its callers, the two pack overloads, are in this file too.
template <typename Version>
u32 AbstractArchiveFile::packItems(const char* folder, const char* archiveName, const char* productName,
                                   Version version, MBDFFileBlock::CompressionLevel level, u8 mask, volatile bool* stop,
                                   IMBDFObserver* observer)
{
    if (archiveName == nullptr)
        return FCACHE_E_FAILURE;
    KLIB::KBuffer<unsigned char> uuid(0, "fcache_uuid", kUuidSize);
    // A failure is remembered and not returned at once, so the blocks that could be added are
    // still written. An archive file may therefore exist although the result is FCACHE_E_FAILURE.
    bool failed = uuid.data() == nullptr;
    if (!failed) {
        file_getUuid(uuid.data(), static_cast<int>(kUuidSize));
        failed = m_mbdf.initialize("Archive", productName, version, uuid.data(), kUuidSize) != FCACHE_OK;
    }
    if (klib_failed(addBlocks(level, mask)))
        failed = true;
    const std::string target = MBDF::makeFullPath(folder, archiveName);
    if (klib_failed(m_mbdf.writeAll(target.c_str(), stop, observer)))
        failed = true;
    if (failed) {
        FCACHE_DEVICELOG(kSource, "[E] AbstractArchiveFile::save - cannot write archive file [%s]!\n", archiveName);
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_FAILURE;
    }
    return FCACHE_OK;
}

// One lazy block per item: each file is streamed from the base folder when the archive is
// written. Items that fail are left out and reported.
u32 AbstractArchiveFile::addBlocks(MBDFFileBlock::CompressionLevel level, u8 mask)
{
    if (m_bridge == nullptr)
        return FCACHE_OK;
    u32 result = FCACHE_OK;
    for (FileItem& item : m_items) {
        MBDFFileBlock* block = m_bridge->createBlock();
        if (block == nullptr) {
            result = FCACHE_E_FAILURE;
            continue;
        }
        const u32 made = block->initialize(nullptr, item.directory, baseFolder(), item.name.c_str(), false, level, mask,
                                           item.options);
        if (made != FCACHE_OK) {
            if (item.directory)
                FCACHE_DEVICELOG(kSource, "[E] AbstractArchiveFile::save - cannot add [%s] directory!\n",
                                 item.name.c_str());
            else
                FCACHE_DEVICELOG(kSource, "[E] AbstractArchiveFile::save - cannot add [%s] file!\n", item.name.c_str());
            result = FCACHE_E_FAILURE;
        } else if (klib_failed(m_bridge->addBlock(m_mbdf, *block))) {
            result = FCACHE_E_FAILURE;
        }
        // The block is destroyed whether or not it was added, so an addBlock implementation must
        // not keep a pointer to it.
        m_bridge->destroyBlock(block);
    }
    return result;
}

// Accepts only a container of type "Archive"; a null productName accepts any product. The old item
// list is replaced only after these checks, so it survives a failed load, whereas a rejected
// container is emptied.
u32 AbstractArchiveFile::load(const char* folder, const char* fileName, const char* productName)
{
    if (fileName == nullptr)
        return FCACHE_E_FAILURE;
    const std::string path = MBDF::makeFullPath(folder, fileName);
    const u32 rc = m_mbdf.readAll(path.c_str(), false, nullptr, nullptr);
    if (klib_failed(rc))
        return rc;
    if (!m_mbdf.isSameFileType("Archive") || (productName != nullptr && !m_mbdf.isSameProductName(productName)) ||
        !m_mbdf.isValid()) {
        m_mbdf.clear();
        return FCACHE_E_FAILURE;
    }
    clear();
    if (m_bridge == nullptr)
        return FCACHE_OK;
    for (MBDF::iterator it = m_mbdf.begin(); it != m_mbdf.end(); ++it) {
        const MBDFFileBlock* block = m_bridge->blockPtr(m_mbdf, it);
        // Blocks that the bridge does not hand out as file blocks get no item.
        if (block == nullptr)
            continue;
        const std::string name = block->fileName();
        // Items are stored directly and not through _addItem, because their options come from the
        // block and not from a caller.
        m_items.push_back(FileItem{block->isDir(), name, m_bridge->createOptions(block)});
        m_names.insert(name);
    }
    return FCACHE_OK;
}

} // namespace FILECACHE
