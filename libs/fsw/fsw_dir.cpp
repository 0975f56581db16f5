// Directories of the file-system wrapper: creation, listings, find sequences, tree copy and
// removal.
#include "fsw/fsw_internal.h"

#include "KLIB/klib_cfg.h"
#include "KLIB/klib_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fsw_detail;

namespace {

// Counted without the terminator, for which fsw_makeDir's buffer has one byte more: a path of 1024
// bytes is taken, one of 1025 is refused.
const size_t kMaxMakeDirPath = 1024;

// A directory handle is a pointer to a heap cell that holds the DIR pointer. The cell may hold
// null, so callers check *handle before they use the result.
DIR* streamOf(FSW_DIR_HANDLE handle)
{
    return static_cast<DIR*>(*handle);
}

// mkdir where an existing directory counts as made; an existing file does not.
bool makeOneDir(const char* path)
{
    // The umask still takes bits from 0775. With a umask of 022 the directory gets 0755.
    if (mkdir(path, 0775) == 0) {
        return true;
    }
    struct stat info;
    // errno must be tested before stat can change it. stat follows links, so a link to a directory
    // counts as a directory here, and so does one that another process made just before the mkdir.
    return errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The caller passes its own __LINE__, so the log names the step that failed rather than this
// helper.
void logWalkError(int line, const char* message)
{
    klib_cfg_devicelog("%s %d: ", kSourcePath, line);
    klib_cfg_devicelog("%s", message);
}

void logSkipped(int line, const char* walkName, const char* path)
{
    klib_cfg_devicelog("%s %d: ", kSourcePath, line);
    klib_cfg_devicelog("[W] %s - skipping what is neither a file, a folder nor a link! [%s]\n", walkName, path);
}

// Appends a name behind the text a buffer holds, cut to the buffer.
void appendName(char* buf, u32 size, const char* name)
{
    // strnlen stops at size, so a buffer without a terminator gives used == size and nothing is
    // appended. With size 8 and "abc/" in the buffer, 4 bytes are left: three characters of the
    // name and the terminator.
    size_t used = strnlen(buf, size);
    if (used + 1 < size) {
        (void)klib_strcpy_s(buf + used, static_cast<u32>(size - used), name); // cut to the buffer, as said
    }
}

// What the tree walks do with an entry. A copy recreates a Link, descends into a Directory, copies
// Other and skips Special; a recursive removal descends into a Directory and deletes the other
// three by name. Failed means the kind could not be found out, and it fails both walks.
enum class EntryKind { Link, Directory, Other, Special, Failed };

// Kind of a directory entry. Links are told apart without following them, and so are FIFOs,
// sockets and devices (Special), which cannot be copied as files (opening a FIFO waits for a
// writer); for everything else the attribute word decides, as it does for callers of
// fsw_getAttribute.
EntryKind entryKind(const char* path)
{
    struct stat info;
    // lstat looks at the link itself. With stat, a link to a folder would look like a Directory,
    // and a recursive removal would go on to delete the contents of the link's target.
    if (lstat(path, &info) != 0) {
        return EntryKind::Failed;
    }
    if (S_ISLNK(info.st_mode)) {
        return EntryKind::Link;
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        return EntryKind::Special;
    }
    u32 attr = 0;
    if (fsw_getAttribute(&attr, path) != FSW_OK) {
        return EntryKind::Failed;
    }
    return (attr & FSW_ATTR_DIRECTORY) ? EntryKind::Directory : EntryKind::Other;
}

// Recreates the link at src as a link at dst, pointing where it points.
bool copyLink(const char* src, const char* dst)
{
    // readlink writes no terminator. It may fill PATH_MAX bytes, and the extra byte keeps
    // target[length] inside the array even then.
    char target[PATH_MAX + 1];
    ssize_t length = readlink(src, target, PATH_MAX);
    if (length < 0) {
        return false;
    }
    target[length] = '\0';
    // The target text is copied as it stands, so a relative link resolves from its new folder.
    // symlink does not replace an existing dst: copying again over a tree that already has the
    // link fails that entry.
    return symlink(target, dst) == 0;
}

// Walks the entries of an open listing (without "." and ".."), handing each to `visit` until
// one fails. The messages name the walk that failed.
template <typename Visit>
bool walkEntries(FSW_DIR_HANDLE dir, const char* walkName, Visit visit, bool* entryFailed)
{
    char message[96];
    for (;;) {
        u32 size = 0;
        if (fsw_readDirSize(dir, &size) != FSW_OK) {
            std::snprintf(message, sizeof message, "[E] %s - cannot get a directory entry size!\n", walkName);
            logWalkError(__LINE__, message);
            return false;
        }
        char* name = static_cast<char*>(std::malloc(size));
        if (!name) {
            std::snprintf(message, sizeof message, "[E] %s - cannot allocate buffer memory!\n", walkName);
            logWalkError(__LINE__, message);
            return false;
        }
        FSW_ER read = fsw_readDir(dir, name, size);
        bool ok = true;
        bool done = false;
        // fsw_readDir reports the end of the listing as FSW_E_NOENT, so here that status is the
        // normal way to finish and not an error.
        if (read == FSW_E_NOENT) {
            done = true;
        } else if (read != FSW_OK) {
            std::snprintf(message, sizeof message, "[E] %s - cannot read a directory entry!\n", walkName);
            logWalkError(__LINE__, message);
            ok = false;
        } else if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            ok = visit(name);
            if (!ok) {
                *entryFailed = true;
            }
        }
        // The name is freed before either return below, so `visit` may use it only during its
        // call.
        std::free(name);
        if (!ok) {
            return false;
        }
        if (done) {
            return true;
        }
    }
}

} // namespace

extern "C" {

// Makes each missing parent in turn, then the directory itself. Parents made before a failing step
// are left in place. Once the pre hook has run, failures set result instead of returning, so that
// the post hook gets its call with the same flag.
FSW_ER fsw_makeDir(const char* path)
{
    if (!path) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.makeDirPre, &flag, path);
    FSW_ER result = FSW_OK;
    char partial[kMaxMakeDirPath + 1];
    // The limit of one byte over the maximum is enough to tell a path that is too long without
    // reading all of it.
    size_t length = strnlen(path, kMaxMakeDirPath + 1);
    if (length > kMaxMakeDirPath) {
        klib_cfg_dbgbrk(kSourcePath, __LINE__);
        result = FSW_E_DIRWALK;
    } else {
        std::memcpy(partial, path, length + 1);
        // Each separator is replaced by a terminator for a moment, so partial names one parent at
        // a time: "/a/b" makes "/a" at i = 2, and "/a/b" follows after the loop. Starting at 1
        // keeps a leading slash from giving an empty path.
        for (size_t i = 1; i < length && result == FSW_OK; ++i) {
            if (partial[i] == '/' || partial[i] == '\\') {
                char separator = partial[i];
                partial[i] = '\0';
                if (!makeOneDir(partial)) {
                    result = FSW_E_DIRWALK;
                }
                partial[i] = separator;
            }
        }
        if (result == FSW_OK && !makeOneDir(partial)) {
            result = FSW_E_DIRWALK;
        }
    }
    runPost(gl_callbackObj.makeDirPost, flag, path);
    return result;
}

FSW_ER fsw_openDir(FSW_DIR_HANDLE* out, const char* path)
{
    if (!out || !path) {
        return FSW_E_INVAL;
    }
    // The cell is allocated before the hooks because both of them receive it. When this allocation
    // fails, no hook runs.
    FSW_DIR_HANDLE cell = static_cast<FSW_DIR_HANDLE>(std::malloc(sizeof(void*)));
    if (!cell) {
        return FSW_E_NOMEM;
    }
    *cell = nullptr;
    s32 flag;
    runPre(gl_callbackObj.openDirPre, &flag, path, cell);
    errno = 0;
    DIR* stream = opendir(path);
    FSW_ER result = FSW_OK;
    if (stream) {
        *cell = stream;
        *out = cell;
    } else {
        // The status is taken before free and the post hook, which could change errno. On failure
        // *out is not written and the post hook gets a null handle.
        result = lastErrorStatus();
        std::free(cell);
        cell = nullptr;
    }
    runPost(gl_callbackObj.openDirPost, flag, path, cell);
    return result;
}

// Gives one fixed size for any entry. It neither reads the listing nor moves it on, and it runs no
// hook.
FSW_ER fsw_readDirSize(FSW_DIR_HANDLE handle, u32* size)
{
    if (!handle) {
        return FSW_E_INVAL;
    }
    if (!*handle) {
        return FSW_E_NOTDIR;
    }
    if (!size) {
        return FSW_E_INVAL;
    }
    *size = FSW_DIR_NAME_SIZE;
    return FSW_OK;
}

FSW_ER fsw_readDir(FSW_DIR_HANDLE handle, char* name, u32 size)
{
    if (!handle) {
        return FSW_E_INVAL;
    }
    if (!*handle) {
        return FSW_E_NOTDIR;
    }
    if (!name || size == 0) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.readDirPre, &flag, handle);
    // *handle is tested again because the pre hook receives the handle and may have cleared it;
    // readdir must not get a null stream.
    struct dirent* entry = *handle ? readdir(streamOf(handle)) : nullptr;
    if (!entry) {
        name[0] = '\0';
        runPost(gl_callbackObj.readDirPost, flag, handle);
        return FSW_E_NOENT;
    }
    runPost(gl_callbackObj.readDirPost, flag, handle);
    (void)klib_strcpy_s(name, size, entry->d_name); // fsw_readDirSize gives the size that holds it
    return FSW_OK;
}

// From the pre hook on, the cell is freed whatever closedir returns, so the handle must not be
// used again even after an error status. The free comes after the post hook, which still receives
// the handle.
FSW_ER fsw_closeDir(FSW_DIR_HANDLE handle)
{
    if (!handle) {
        return FSW_E_INVAL;
    }
    if (!*handle) {
        return FSW_E_NOTDIR;
    }
    s32 flag;
    runPre(gl_callbackObj.closeDirPre, &flag, handle);
    FSW_ER result = FSW_E_NOTDIR;
    if (*handle) {
        errno = 0;
        result = closedir(streamOf(handle)) == 0 ? FSW_OK : lastErrorStatus();
    }
    runPost(gl_callbackObj.closeDirPost, flag, handle);
    std::free(handle);
    return result;
}

// The name is appended straight to the path in buf, with no separator added: "d/" gives "d/a",
// while "d" gives "da". The entries "." and ".." are reported like the others. On success *entry
// holds the open stream until fsw_closeFindEntry.
FSW_ER fsw_findFirst(FSW_FINDENTRY* entry, char* buf, u32 size, const char* path)
{
    if (!entry || !buf || size == 0 || !path) {
        return FSW_E_INVAL;
    }
    *entry = nullptr;
    (void)klib_strcpy_s(buf, size, path); // a pattern that does not fit is cut, as before
    s32 flag;
    runPre(gl_callbackObj.findFirstPre, &flag, path, entry);
    FSW_ER result = FSW_OK;
    errno = 0;
    DIR* stream = opendir(path);
    if (!stream) {
        result = lastErrorStatus();
    } else {
        // readdir returns null both for an empty listing and for an error, and only an error sets
        // errno. It is cleared again here so that an earlier value is not taken for a read error.
        errno = 0;
        struct dirent* first = readdir(stream);
        if (!first) {
            result = errno != 0 ? lastErrorStatus() : FSW_E_NOENT;
            closedir(stream);
        } else {
            appendName(buf, size, first->d_name);
            *entry = stream;
        }
    }
    runPost(gl_callbackObj.findFirstPost, flag, path, *entry ? entry : nullptr);
    return result;
}

// Appends to whatever buf holds, so the caller must cut it back to the folder prefix before each
// call: after "d/a", the next name "b" would otherwise give "d/ab". At the end of the listing buf
// is left unchanged.
FSW_ER fsw_findNext(FSW_FINDENTRY* entry, char* buf, u32 size)
{
    if (!entry || !*entry || !buf || size == 0) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.findNextPre, &flag, entry);
    FSW_ER result = FSW_OK;
    if (!*entry) {
        result = FSW_E_INVAL;
    } else {
        errno = 0;
        struct dirent* next = readdir(static_cast<DIR*>(*entry));
        if (next) {
            appendName(buf, size, next->d_name);
        } else {
            result = lastErrorStatus(); // 0 at the end of the listing: buf tells it
        }
    }
    runPost(gl_callbackObj.findNextPost, flag, entry);
    return result;
}

FSW_ER fsw_closeFindEntry(FSW_FINDENTRY* entry)
{
    if (!entry || !*entry) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.closeFindEntryPre, &flag, entry);
    FSW_ER result = FSW_E_INVAL;
    if (*entry) {
        errno = 0;
        // A successful close clears *entry, so a second close of the same entry is refused with
        // FSW_E_INVAL instead of reaching closedir again.
        if (closedir(static_cast<DIR*>(*entry)) == 0) {
            *entry = nullptr;
            result = FSW_OK;
        } else {
            result = lastErrorStatus();
        }
    }
    runPost(gl_callbackObj.closeFindEntryPost, flag, entry);
    return result;
}

FSW_ER fsw_copyDir(const char* src, const char* dst)
{
    if (!src || !dst) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.copyDirPre, &flag, src, dst);
    FSW_DIR_HANDLE dir = nullptr;
    FSW_ER result = FSW_OK;
    // dst is made first, so it exists even when src then cannot be opened. Either failure is
    // reported as FSW_E_NOENT.
    if (fsw_makeDir(dst) != FSW_OK || fsw_openDir(&dir, src) != FSW_OK) {
        result = FSW_E_NOENT;
    } else {
        bool entryFailed = false;
        bool walked = walkEntries(
            dir, "fsw_copyDir",
            [src, dst](const char* name) {
                JoinedPath from(src, name);
                JoinedPath to(dst, name);
                if (!from.get() || !to.get()) {
                    return false;
                }
                switch (entryKind(from.get())) {
                case EntryKind::Link:
                    return copyLink(from.get(), to.get());
                case EntryKind::Directory:
                    // Each nested folder is a full call of its own, with its own hooks and its own
                    // open listing, so a deep tree holds one descriptor per level.
                    return fsw_copyDir(from.get(), to.get()) == FSW_OK;
                case EntryKind::Other:
                    return fsw_copy(from.get(), to.get()) == FSW_OK;
                case EntryKind::Special:
                    logSkipped(__LINE__, "fsw_copyDir", from.get());
                    return true;
                case EntryKind::Failed:
                    break;
                }
                return false;
            },
            &entryFailed);
        // Closed in a statement of its own: inside the && below, a failed walk would skip the
        // close and leak the listing.
        bool closed = fsw_closeDir(dir) == FSW_OK;
        result = (walked && closed) ? FSW_OK : FSW_E_DIRWALK;
    }
    runPost(gl_callbackObj.copyDirPost, flag, src, dst);
    return result;
}

FSW_ER fsw_removeDir(const char* path, bool recursive)
{
    if (!path) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.removeDirPre, &flag, path);
    FSW_ER result = FSW_OK;
    if (!recursive) {
        errno = 0;
        // remove deletes a file or an empty directory. A directory that still has entries gives
        // ENOTEMPTY on Linux, which statusFromErrno turns into FSW_E_BUSY.
        result = std::remove(path) == 0 ? FSW_OK : lastErrorStatus();
    } else if (entryKind(path) == EntryKind::Link) {
        // Its entries are another folder's: refused, as rmdir refuses a link.
        result = FSW_E_NOTDIR;
    } else { // the entries first, then the emptied directory
        FSW_DIR_HANDLE dir = nullptr;
        if (fsw_openDir(&dir, path) != FSW_OK) {
            result = FSW_E_NOENT;
        } else {
            bool entryFailed = false;
            bool walked = walkEntries(
                dir, "fsw_removeDir",
                [path](const char* name) {
                    JoinedPath entry(path, name);
                    if (!entry.get()) {
                        return false;
                    }
                    switch (entryKind(entry.get())) {
                    case EntryKind::Directory:
                        return fsw_removeDir(entry.get(), true) == FSW_OK;
                    case EntryKind::Link: // the link goes, what it points to stays
                    case EntryKind::Other:
                    case EntryKind::Special:
                        return fsw_removeFile(entry.get()) == FSW_OK;
                    case EntryKind::Failed:
                        break;
                    }
                    return false;
                },
                &entryFailed);
            bool closed = fsw_closeDir(dir) == FSW_OK;
            // After a failed entry the directory cannot be empty, so its removal is not tried.
            // Entries already deleted stay deleted, and the caller gets FSW_E_DIRWALK.
            bool removed = !entryFailed && std::remove(path) == 0;
            result = (walked && closed && removed) ? FSW_OK : FSW_E_DIRWALK;
        }
    }
    runPost(gl_callbackObj.removeDirPost, flag, path);
    return result;
}

} // extern "C"
