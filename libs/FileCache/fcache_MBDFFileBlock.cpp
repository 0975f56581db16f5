/*
 * Packs a file or folder into an archive block and unpacks it again. The option holds the name
 * length, a scramble mask, flags and the scrambled name; the data holds the contents, scrambled
 * and, depending on the level, compressed. makeBlock builds the option, then either imports the
 * contents into memory or marks the block lazy, so that writeToFile streams them from the source
 * folder later. Export runs from memory through exportFrom or straight from the archive through
 * exportStreamed, and both feed fcacheRestoreData. The small sink and source classes let the same
 * codec calls work on memory and on an archive.
 */
#include "FileCache/fcache_MBDFFileBlock.h"

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_ExportTarget.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_FileBlockCodec.h"
#include "FileCache/fcache_Hooks.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_Status.h"
#include "KLIB/kbuffer.h"

#include <cstring>

namespace FILECACHE {

namespace {

const char* const kSource = "FileCache/fcache_MBDFFileBlock";
constexpr u32 kMaxNameLength = 0xFFFF;
// Levels are compared after a cast to u32, so a negative value turns into a huge one and fails the
// same upper bound.
constexpr u32 kMaxLevel = 10;

// Stored bytes collected in memory (importing with compression).
class MemorySink final : public IChunkSink {
public:
    // Capacity starts at 4096 and doubles: 5000 bytes put into an empty sink give 8192. The sum is
    // taken in 64 bits, so a total above 0xFFFFFFFF is refused instead of wrapping, which also
    // keeps the cast in used() lossless.
    u32 put(const u8* bytes, u32 count) override
    {
        const u64 needed = m_used + count;
        if (needed > 0xFFFFFFFFu)
            return FCACHE_E_INVALID_DATA;
        if (needed > m_buffer.size()) {
            u64 capacity = m_buffer.size() < 4096 ? 4096 : m_buffer.size() * 2;
            while (capacity < needed)
                capacity *= 2;
            // The old buffer stays in place until the new one is filled, so a failed allocation
            // leaves the collected bytes as they were.
            BlockBuffer grown = BlockBuffer::make(capacity);
            if (grown.empty())
                return FCACHE_E_NO_MEMORY;
            if (m_used > 0)
                std::memcpy(grown.data(), m_buffer.data(), static_cast<size_t>(m_used));
            // A named variable is an lvalue; the cast does what std::move does and hands the
            // buffer over instead of copying it.
            m_buffer = static_cast<BlockBuffer&&>(grown);
        }
        std::memcpy(m_buffer.data() + m_used, bytes, count);
        m_used = needed;
        return FCACHE_OK;
    }
    const u8* data() const { return m_buffer.data(); }
    u32 used() const { return static_cast<u32>(m_used); }

private:
    BlockBuffer m_buffer;
    u64 m_used = 0;
};

// Stored bytes written straight into the archive.
class FileSink final : public IChunkSink {
public:
    // Keeps a reference, so the file has to outlive the sink.
    explicit FileSink(const FileAccessor& file) : m_file(file) {}
    u32 put(const u8* bytes, u32 count) override
    {
        u32 written = 0;
        // A write that reports success but stores fewer bytes counts as a failure too.
        if (klib_failed(m_file.write(bytes, count, &written)) || written != count)
            return FCACHE_E_FILE;
        return FCACHE_OK;
    }

private:
    const FileAccessor& m_file;
};

// The stored bytes held in memory, as one piece.
class MemorySource final : public IChunkSource {
public:
    MemorySource(const u8* bytes, u32 count) : m_bytes(bytes), m_count(count) {}
    // The first call gives the whole piece, later calls a count of zero, which is also how
    // ArchiveSource marks the end. The bytes are not copied and must outlive the source.
    u32 next(const u8** bytes, u32* count) override
    {
        *bytes = m_bytes;
        *count = m_count;
        m_count = 0;
        return FCACHE_OK;
    }

private:
    const u8* m_bytes;
    u32 m_count;
};

// The stored bytes read from the archive in chunks, never past the block's data.
class ArchiveSource final : public IChunkSource {
public:
    // The buffer belongs to the caller and must hold FCACHE_CHUNK_SIZE bytes, the largest read
    // next() asks for.
    ArchiveSource(const FileAccessor& archive, u8* buffer, u32 remaining)
        : m_archive(archive), m_buffer(buffer), m_remaining(remaining)
    {
    }
    u32 next(const u8** bytes, u32* count) override
    {
        *bytes = m_buffer;
        *count = 0;
        if (m_remaining == 0)
            return FCACHE_OK;
        const u32 want = m_remaining < FCACHE_CHUNK_SIZE ? m_remaining : FCACHE_CHUNK_SIZE;
        u32 got = 0;
        // Zero bytes while some are still due means the archive ends inside the block, so it is an
        // error and not an end mark.
        if (klib_failed(m_archive.read(m_buffer, want, &got)) || got == 0)
            return FCACHE_E_FILE;
        // A read may bring less than was wanted; subtracting what arrived makes the next call ask
        // for the rest.
        m_remaining -= got;
        *count = got;
        return FCACHE_OK;
    }
    u32 remaining() const { return m_remaining; }

private:
    const FileAccessor& m_archive;
    u8* m_buffer;
    u32 m_remaining;
};

} // namespace

MBDFFileBlock::MBDFFileBlock() : m_level(LEVEL_DEFAULT), m_lazy(false) {}

MBDFFileBlock::MBDFFileBlock(const MBDFFileBlock& other)
    : MBDFAbstractBlock(other), m_sourceFolder(other.m_sourceFolder), m_level(other.m_level), m_lazy(other.m_lazy)
{
}

MBDFFileBlock& MBDFFileBlock::operator=(const MBDFFileBlock& other)
{
    if (this != &other) {
        MBDFAbstractBlock::operator=(other);
        copyFields(other);
    }
    return *this;
}

MBDFFileBlock::~MBDFFileBlock() = default;

// These three fields belong together: writeLazy builds its source path from the folder and picks
// the compression from the level, so a copy of a lazy block needs them all.
void MBDFFileBlock::copyFields(const MBDFFileBlock& other)
{
    m_sourceFolder = other.m_sourceFolder;
    m_level = other.m_level;
    m_lazy = other.m_lazy;
}

// The lazy state is reset even when other is itself a lazy file block: its source folder is not
// taken over, so the result is written by the base class from what it holds.
u32 MBDFFileBlock::initialize(const MBDFAbstractBlock& other, bool deep)
{
    m_sourceFolder.clear();
    m_level = LEVEL_DEFAULT;
    m_lazy = false;
    return MBDFAbstractBlock::initialize(other, deep);
}

// Resetting the lazy state matters when the object is reused; otherwise writeToFile would stream
// the former source file in place of the parsed data.
u32 MBDFFileBlock::initialize(const void* bytes, u32 length, u32& used)
{
    m_sourceFolder.clear();
    m_level = LEVEL_DEFAULT;
    m_lazy = false;
    return MBDFAbstractBlock::initialize(bytes, length, used);
}

// Contents come in through importFile, which keeps the compressed flag in step with the stored
// bytes, so a direct call is reported and refused. importFile itself calls the base version by its
// qualified name.
u32 MBDFFileBlock::setData(const void*, u32)
{
    fcacheDebugBreak(kSource, __LINE__);
    return FCACHE_E_FAILURE;
}

u32 MBDFFileBlock::clear()
{
    m_sourceFolder.clear();
    m_level = LEVEL_DEFAULT;
    m_lazy = false;
    return MBDFAbstractBlock::clear();
}

// Compares the first TAG_LENGTH bytes, so the rest of the tag area does not matter. A non-empty
// option is enough here, even one shorter than its head, which is why the field getters check the
// length themselves.
bool MBDFFileBlock::isValid() const
{
    return BinaryAccessor::isSameString(fixedHeader().tagArea, TAG_LENGTH, tagText()) && optionSize() != 0;
}

u32 MBDFFileBlock::blockTagLength() const
{
    return TAG_LENGTH;
}

u32 MBDFFileBlock::initialize(const char* subtag, bool isDir, const char* folder, const char* name, bool import,
                              CompressionLevel level, u8 mask, const void*)
{
    return makeBlock(tagText(), subtag, isDir, folder, name, import, level, mask, nullptr, 0);
}

// Checks the arguments and the disk first, lays out the option in a local buffer, then sets tags,
// option and contents in that order. importFile depends on the order, because it refuses a block
// whose tag and option are not yet set.
u32 MBDFFileBlock::makeBlock(const char* tag, const char* subtag, bool isDir, const char* folder, const char* name,
                             bool import, CompressionLevel level, u8 mask, const std::string* texts, u32 textCount)
{
    clear();
    if (name == nullptr || static_cast<u32>(level) > kMaxLevel)
        return FCACHE_E_BAD_ARGUMENT;
    const std::string path = makeFullPath(folder, name);
    bool readOnly = false;
    bool hidden = false;
    bool executable = false;
    bool directory = false;
    // A path that is a folder where a file was announced, or the reverse, is refused as a file
    // error.
    if (klib_failed(FileAccessor::getAttribute(path.c_str(), readOnly, hidden, executable, directory)) ||
        directory != isDir)
        return FCACHE_E_FILE;
    // A file's contents come from a regular file only: a FIFO would be waited on for ever.
    u32 attr = 0;
    if (!isDir && (klib_failed(static_cast<u32>(fsw_getAttribute(&attr, path.c_str()))) || !(attr & FSW_ATTR_FILE)))
        return FCACHE_E_FILE;

    // A name longer than its 16-bit length field could not be found again: refused, not cut.
    const u32 n = static_cast<u32>(strlen(name));
    // Counts the head, the name, a zero after the name if texts follow, and a zero after each
    // text. A 5-byte name with texts of 3 and 0 bytes takes the head plus 5 + 1 + 3 + 1 + 0 + 1 =
    // 11 bytes.
    u64 optionLength = OPTION_HEAD_SIZE + static_cast<u64>(n);
    for (u32 i = 0; i < textCount; ++i)
        optionLength += 1 + texts[i].size();
    if (textCount > 0)
        optionLength += 1;
    // The upper bound also makes the later cast of optionLength to u32 lossless.
    if (n > kMaxNameLength || optionLength > MAX_CACHED_SIZE)
        return FCACHE_E_BAD_ARGUMENT;

    u32 flags = (readOnly ? FLAG_READ_ONLY : 0) | (hidden ? FLAG_HIDDEN : 0);
    // A folder gets the executable flag whatever the disk reports, and no compressed flag, since
    // it has no contents.
    if (isDir)
        flags |= FLAG_DIRECTORY | FLAG_EXECUTABLE;
    else
        flags |= (executable ? FLAG_EXECUTABLE : 0) | (level >= 1 ? FLAG_COMPRESSED : 0);

    BlockBuffer option = BlockBuffer::make(optionLength);
    if (option.empty()) {
        fcacheDebugBreak(kSource, __LINE__);
        clear();
        return FCACHE_E_NO_MEMORY;
    }
    u8* p = option.data();
    // Head layout: name length in bytes 0 and 1, zero in byte 2, mask in byte 3, flags in bytes 4
    // to 7, numbers big-endian. A 5-byte name starts the option with 00 05. nameLength,
    // scrambleMask and attribute read these same offsets, so a change here must be made there too.
    BinaryAccessor::setUInt(p, 2, n, true);
    p[2] = 0;
    p[3] = mask;
    BinaryAccessor::setUInt(p + 4, 4, flags, true);
    u64 at = OPTION_HEAD_SIZE;
    std::memcpy(p + at, name, n);
    if (n > 0)
        BinaryAccessor::scrambleData(p + at, n, mask);
    at += n;
    // Without texts no zero is written, because the length field alone bounds the name.
    if (textCount > 0)
        p[at++] = 0; // the name's end
    // The scrambling is applied per text with the same mask, so one text can be restored without
    // its neighbours. The closing zero is written afterwards and stays plain.
    for (u32 i = 0; i < textCount; ++i) {
        const u32 t = static_cast<u32>(texts[i].size());
        std::memcpy(p + at, texts[i].data(), t);
        if (t > 0)
            BinaryAccessor::scrambleData(p + at, t, mask);
        at += t;
        p[at++] = 0;
    }

    if (setBlockTag(tag) != FCACHE_OK || setBlockSubTag(subtag) != FCACHE_OK) {
        clear();
        return FCACHE_E_BAD_ARGUMENT;
    }
    const u32 set = setOption(option.data(), static_cast<u32>(optionLength));
    if (set != FCACHE_OK) {
        clear();
        // Memory shortage is passed on as it is; any other refusal is told as a bad argument.
        return set == FCACHE_E_NO_MEMORY ? FCACHE_E_NO_MEMORY : FCACHE_E_BAD_ARGUMENT;
    }

    u32 rc = FCACHE_OK;
    if (!isDir) {
        if (import) {
            rc = importFile(folder, name, level, mask);
        } else {
            // Corrected to what is really stored once the file is streamed in.
            const u64 bytes = FileAccessor::size(path.c_str());
            // The field has 32 bits, so a 5 GiB source shows 0xFFFFFFFF for now. writeLazy still
            // accepts such a file if its stored form fits.
            setDataSizeField(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes));
            m_lazy = true;
        }
    }
    // Also reached when importFile failed: the block then keeps its tag and option, and the caller
    // learns of the failure from the return code alone.
    m_sourceFolder = folder != nullptr ? folder : "";
    m_level = level;
    return rc;
}

// The mask given here is not written to the option, so it has to equal the one already there:
// export unscrambles with scrambleMask(). For a folder there is nothing to import and the call
// succeeds.
u32 MBDFFileBlock::importFile(const char* folder, const char* name, CompressionLevel level, u8 mask)
{
    if (!isValid()) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_INVALID_BLOCK;
    }
    if (name == nullptr || static_cast<u32>(level) > kMaxLevel)
        return FCACHE_E_BAD_ARGUMENT;
    if (isDir())
        return FCACHE_OK;
    const std::string path = makeFullPath(folder, name);
    FileAccessor source;
    if (klib_failed(source.open(path.c_str(), FileAccessor::OPEN_READ)))
        return FCACHE_E_FILE;
    u64 length = 0;
    if (!source.length(&length))
        return FCACHE_E_FILE;
    if (length > 0xFFFFFFFFu)
        return FCACHE_E_INVALID_DATA; // more than a block's data size can say
    // The compressed flag follows the level the contents are really stored with.
    u8* flagsField = mutableOption() + 4;
    u32 flags = attribute() & ~FLAG_COMPRESSED;
    if (level >= 1)
        flags |= FLAG_COMPRESSED;
    BinaryAccessor::setUInt(flagsField, 4, flags, true);
    // An empty file may keep the compressed flag. Both export routes leave out the codec when the
    // size is zero, so the flag is not consulted there.
    if (length == 0) {
        (void)MBDFAbstractBlock::setData(nullptr, 0); // no data: nothing to allocate, cannot fail
        m_lazy = false;
        return FCACHE_OK;
    }
    // At this level the stored size equals the file's size, so the bytes are read straight into
    // the block's own padded buffer. The codec route below has to collect first, because its
    // result's size is not known beforehand.
    if (level == LEVEL_STORED) {
        const u32 bytes = static_cast<u32>(length);
        BlockBuffer data = makeAlignedBuffer(bytes);
        if (data.empty())
            return FCACHE_E_NO_MEMORY;
        u32 got = 0;
        // A file that yields fewer bytes than its reported length fails the import, instead of
        // leaving a tail of zeros in the data.
        if (klib_failed(source.read(data.data(), bytes, &got)) || got != bytes)
            return FCACHE_E_FILE;
        // The padding is left out of the scrambling: of 10 bytes in a 12-byte buffer, the last two
        // stay zero.
        BinaryAccessor::scrambleData(data.data(), bytes, mask);
        adoptData(static_cast<BlockBuffer&&>(data), bytes);
        m_lazy = false;
        return FCACHE_OK;
    }
    MemorySink collected;
    u64 stored = 0;
    const u32 rc = fcacheStoreFile(source, level, mask, collected, &stored);
    if (klib_failed(rc))
        return rc;
    const u32 set = MBDFAbstractBlock::setData(collected.data(), collected.used());
    // The lazy mark falls once the bytes are held; until then writeToFile goes on reading the
    // source file.
    if (set == FCACHE_OK)
        m_lazy = false;
    return set;
}

u32 MBDFFileBlock::writeToFile(const FileAccessor& file)
{
    if (!isValid()) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_INVALID_BLOCK;
    }
    // Folders have no contents to stream, and a block that is not lazy is written from memory by
    // the base class.
    if (isDir() || !m_lazy)
        return MBDFAbstractBlock::writeToFile(file);
    return writeLazy(file);
}

// The contents are still in the source file: stream them in, then correct the header's data size
// to what was really stored.
u32 MBDFFileBlock::writeLazy(const FileAccessor& file)
{
    // The header's place is noted before anything is written, since the header is written a second
    // time there.
    u64 start = 0;
    if (!file.position(&start))
        return FCACHE_E_FILE;
    // The header goes out with a provisional size, and the option together with its padding. A
    // failure after this leaves a partial block in the archive, so the caller cannot simply go on
    // appending.
    if (klib_failed(writeHeader(file)) || klib_failed(writeBytes(file, option(), optionSize(true))))
        return FCACHE_E_FILE;
    // The path is put together again from the name in the option, so the source file must still be
    // under the same folder and name when the archive is written.
    const std::string source = makeFullPath(m_sourceFolder.c_str(), fileName().c_str());
    if (static_cast<u32>(m_level) > kMaxLevel)
        return FCACHE_E_BAD_ARGUMENT;
    FileAccessor input;
    if (klib_failed(input.open(source.c_str(), FileAccessor::OPEN_READ)))
        return FCACHE_E_FILE;
    FileSink sink(file);
    u64 stored = 0;
    // The mask comes from the option, where export will look for it.
    const u32 rc = fcacheStoreFile(input, m_level, scrambleMask(), sink, &stored);
    if (klib_failed(rc))
        return rc;
    if (stored > 0xFFFFFFFFu)
        return FCACHE_E_INVALID_DATA;
    const u32 count = static_cast<u32>(stored);
    static const u8 zeros[4] = {0, 0, 0, 0};
    // For 10 stored bytes this writes two zeros, for 12 none. The padding is not part of the size
    // field.
    const u32 padding = BinaryAccessor::getPaddingSize(count);
    if (padding > 0 && klib_failed(writeBytes(file, zeros, padding)))
        return FCACHE_E_FILE;
    setDataSizeField(count);
    // A position that cannot be read fails the write: rewriting the header anywhere else would
    // overwrite another block.
    u64 end = 0;
    // The chain runs left to right and stops at the first failure, so the header is rewritten only
    // when the end is known and the seek back worked. The last seek returns behind the block,
    // where the next one is appended.
    if (!file.position(&end) || klib_failed(file.seek(FileAccessor::ORIGIN_START, static_cast<s64>(start))) ||
        klib_failed(writeHeader(file)) || klib_failed(file.seek(FileAccessor::ORIGIN_START, static_cast<s64>(end))))
        return FCACHE_E_FILE;
    return FCACHE_OK;
}

// The declared length is cut to what the option really holds: with 300 declared and 20 bytes
// behind the head the result is 20. An option shorter than the head gives 0.
u32 MBDFFileBlock::nameLength() const
{
    KLIB::ByteReader head = optionReader();
    const u32 n = head.readU16BE();
    if (head.size() < OPTION_HEAD_SIZE)
        return 0;
    const u64 room = head.size() - OPTION_HEAD_SIZE;
    return n < room ? n : static_cast<u32>(room);
}

std::string MBDFFileBlock::fileName() const
{
    if (!isValid())
        return std::string();
    const u32 n = nameLength();
    KLIB::ByteReader option = optionReader();
    option.skip(OPTION_HEAD_SIZE);
    const u8* stored = option.take(n);
    if (stored == nullptr)
        return std::string();
    std::string name(reinterpret_cast<const char*>(stored), n);
    // The unscrambling works on the copy; the option itself stays scrambled.
    if (n > 0)
        BinaryAccessor::unscrambleData(&name[0], n, scrambleMask());
    // Cutting at the first zero makes name checks on the whole string and calls that use c_str()
    // see the same name.
    const std::string::size_type nul = name.find('\0');
    if (nul != std::string::npos)
        name.resize(nul);
    return name;
}

// An option too short for its head reads as no flags set, hence as a plain, uncompressed file.
u32 MBDFFileBlock::attribute() const
{
    const KLIB::ByteReader head = optionReader();
    return head.has(OPTION_HEAD_SIZE) ? head.peekU32(KLIB::ByteOrder::Big, 4) : 0;
}

u8 MBDFFileBlock::scrambleMask() const
{
    const KLIB::ByteReader head = optionReader();
    return head.has(OPTION_HEAD_SIZE) ? head.peekU8(3) : 0;
}

u32 MBDFFileBlock::setAttribute(bool readOnly, bool hidden, bool executable)
{
    if (!isValid() || optionSize() < OPTION_HEAD_SIZE) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_INVALID_BLOCK;
    }
    // The directory and compressed bits are kept, because they say how the contents are to be
    // read. Only the block changes here, nothing on disk.
    u32 flags = attribute() & ~(FLAG_READ_ONLY | FLAG_HIDDEN | FLAG_EXECUTABLE);
    flags |= (readOnly ? FLAG_READ_ONLY : 0) | (hidden ? FLAG_HIDDEN : 0) | (executable ? FLAG_EXECUTABLE : 0);
    BinaryAccessor::setUInt(mutableOption() + 4, 4, flags, true);
    return FCACHE_OK;
}

u32 MBDFFileBlock::applyAttributes(const char* folder) const
{
    // The attribute bits FileAccessor::setAttribute gives, set without following a link.
    const u32 attr = (isReadOnly() ? FSW_ATTR_READONLY : 0) | (isHidden() ? FSW_ATTR_HIDDEN : 0) |
                     (isExecutable() ? FSW_ATTR_EXECUTABLE : 0);
    return static_cast<u32>(fsw_setAttributeBelow(attr, fcacheExportFolder(folder), fileName().c_str()));
}

u32 MBDFFileBlock::exportFile(const char* folder)
{
    return exportFrom(folder, true);
}

// Passing false makes a folder without setting its attributes, which matters while files are still
// to be put in it: a read-only folder may refuse them.
u32 MBDFFileBlock::exportFrom(const char* folder, bool folderAttributes)
{
    if (!isValid()) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_INVALID_BLOCK;
    }
    // The header can declare data that is not in memory, as in a lazy block, and this route has no
    // other place to fetch it from.
    if (!isDir() && dataSize() > 0 && data() == nullptr) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_NOT_CACHED;
    }
    const std::string name = fileName();
    // The name comes out of the option and is checked before a folder or file is made from it.
    if (!fcacheIsSafeName(name))
        return FCACHE_E_INVALID_DATA;
    if (isDir()) {
        if (klib_failed(static_cast<u32>(fsw_makeDirBelow(fcacheExportFolder(folder), name.c_str()))))
            return FCACHE_E_FILE;
        if (folderAttributes)
            (void)applyAttributes(folder); // attributes are best effort: the folder is there
        return FCACHE_OK;
    }
    ExportTarget target(folder, name);
    if (klib_failed(target.open()))
        return FCACHE_E_FILE;
    // With no data the codec is skipped, and the opened target is completed as an empty file.
    if (dataSize() > 0) {
        MemorySource input(data(), static_cast<u32>(dataSize()));
        const u32 rc = fcacheRestoreData(input, isCompressed(), scrambleMask(), target);
        // Apart from memory shortage, the codec's failures are all told as invalid data, whereas
        // exportStreamed passes the code on unchanged.
        if (klib_failed(rc))
            return rc == FCACHE_E_NO_MEMORY ? rc : FCACHE_E_INVALID_DATA;
    }
    // Completing comes before the attributes, so a read-only flag is put on the finished file and
    // not on one still being written.
    if (klib_failed(target.complete()))
        return FCACHE_E_INVALID_DATA;
    (void)applyAttributes(folder); // attributes are best effort: the file is written
    return FCACHE_OK;
}

u32 MBDFFileBlock::streamExportFile(const char* folder, const FileAccessor& archive)
{
    return streamExportFile(folder, archive, true);
}

u32 MBDFFileBlock::streamExportFile(const char* folder, const FileAccessor& archive, bool folderAttributes)
{
    // Noted before readFromFile replaces the block's contents: a block that held its data is read
    // back with its data, otherwise the data stays in the archive.
    const bool held = isValid() && data() != nullptr;
    const u32 rc = readFromFile(archive, held);
    if (klib_failed(rc))
        return rc;
    // Whatever needs no streaming takes the memory route: data already held, folders and empty
    // files.
    if (data() != nullptr || isDir() || dataSize() == 0)
        return exportFrom(folder, folderAttributes);
    const std::string name = fileName();
    if (!fcacheIsSafeName(name))
        return FCACHE_E_INVALID_DATA;
    return exportStreamed(name, folder, archive);
}

// Expects the archive to stand just behind the padded data and leaves it there on success. With 10
// data bytes it seeks back 12, reads 10 and skips 2; if the codec stops with 3 bytes unread, it
// skips 3 + 2 = 5.
u32 MBDFFileBlock::exportStreamed(const std::string& name, const char* folder, const FileAccessor& archive)
{
    const u64 padded = dataSize(true);
    if (klib_failed(archive.seek(FileAccessor::ORIGIN_CURRENT, -static_cast<s64>(padded))))
        return FCACHE_E_FILE;
    ExportTarget target(folder, name);
    if (klib_failed(target.open()))
        return FCACHE_E_FILE;
    KLIB::KBuffer<unsigned char> in(0, "fcache_in", FCACHE_CHUNK_SIZE);
    if (in.data() == nullptr)
        return FCACHE_E_NO_MEMORY;
    // The source gets the unpadded size, so padding bytes do not reach the codec.
    ArchiveSource input(archive, in.data(), static_cast<u32>(dataSize()));
    const u32 rc = fcacheRestoreData(input, isCompressed(), scrambleMask(), target);
    if (klib_failed(rc))
        return rc;
    // Leave the archive behind the block: stored bytes after the stream's end and the padding.
    const u64 rest = input.remaining() + (padded - dataSize());
    // The archive is moved on before the target is completed, so a failure to complete still
    // leaves it at the next block.
    if (rest > 0 && klib_failed(archive.seek(FileAccessor::ORIGIN_CURRENT, static_cast<s64>(rest))))
        return FCACHE_E_FILE;
    if (klib_failed(target.complete()))
        return FCACHE_E_FILE;
    (void)applyAttributes(folder); // attributes are best effort: the file is written
    return FCACHE_OK;
}

std::string MBDFFileBlock::makeFullPath(const char* folder, const char* name)
{
    return MBDF::makeFullPath(folder, name);
}

// Makes the folders in front of the last slash; the last component is taken as the file and not
// made. For "/a/b/c.txt" begin is 1, and "/a" and then "/a/b" are made.
u32 MBDFFileBlock::createSubDirectories(const std::string& path)
{
    // An absolute path keeps its leading slash, so its folders are made where it says.
    std::string::size_type begin = 0;
    while (begin < path.size() && path[begin] == '/')
        ++begin;
    std::string::size_type componentStart = begin;
    for (std::string::size_type i = begin; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        // A ".." component stops the walk with an error, but folders in front of it exist by then:
        // "a/../b" has already made "a".
        if (path.compare(componentStart, i - componentStart, "..") == 0)
            return FCACHE_E_INVALID_DATA;
        if (i > begin)
            (void)FileAccessor::makeDir(path.substr(0, i).c_str()); // may exist; the file's open reports
        componentStart = i + 1;
    }
    return FCACHE_OK;
}

// Registration lets the container create this class for its tag. A block whose tag has no factory
// is kept as a plain MBDFAbstractBlock, which has no export methods.
u32 MBDFFileBlock::useThisBlock()
{
    return MBDF::useBlockClass<MBDFFileBlock>();
}

} // namespace FILECACHE
