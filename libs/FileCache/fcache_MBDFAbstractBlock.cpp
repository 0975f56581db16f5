/*
 * Holds one block of a container file: a fixed header with tag area and two size fields, then an
 * option part and a data part, each padded to an aligned size. The header's size fields hold the
 * unpadded lengths and are what size() counts, while the buffers hold the padded bytes, so data
 * can be dropped and loaded again without changing the block's place in the file. A block is
 * filled from memory, from a file or through the setters, which need a tag to be set first. A
 * header whose first tag byte is zero marks an empty, invalid block.
 */
#include "FileCache/fcache_MBDFAbstractBlock.h"

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_Hooks.h"
#include "FileCache/fcache_Status.h"

#include <cstring>

namespace FILECACHE {

namespace {
const char* const kSource = "FileCache/fcache_MBDFAbstractBlock";
} // namespace

MBDFAbstractBlock::MBDFAbstractBlock()
{
    // All zero means no tag and both sizes 0, the same state clear() leaves.
    std::memset(&m_header, 0, sizeof(m_header));
}

// The delegated constructor zeroes the header first. A copy that runs out of memory cannot return
// a code; it shows as an empty block, for which isValid() is false.
MBDFAbstractBlock::MBDFAbstractBlock(const MBDFAbstractBlock& other) : MBDFAbstractBlock()
{
    copyFrom(other);
}

MBDFAbstractBlock& MBDFAbstractBlock::operator=(const MBDFAbstractBlock& other)
{
    // copyFrom clears this block first, so copying a block onto itself would wipe it.
    if (this != &other)
        copyFrom(other);
    return *this;
}

MBDFAbstractBlock::~MBDFAbstractBlock()
{
    std::memset(&m_header, 0, sizeof(m_header));
    m_option.reset();
    m_data.reset();
}

// The deep copy: the header, then fresh buffers holding the other block's bytes.
void MBDFAbstractBlock::copyFrom(const MBDFAbstractBlock& other)
{
    // Named with its class so that this version runs even if a derived class has its own clear().
    MBDFAbstractBlock::clear();
    // Both buffers are built in locals and taken over at the end, so a failed allocation leaves an
    // empty block rather than a header that promises bytes it lacks.
    BlockBuffer option;
    BlockBuffer data;
    if (!other.m_option.empty()) {
        option = BlockBuffer::make(other.m_option.size());
        if (option.empty()) {
            fcacheDebugBreak(kSource, __LINE__);
            return;
        }
        std::memcpy(option.data(), other.m_option.data(), other.m_option.size());
    }
    if (!other.m_data.empty()) {
        data = BlockBuffer::make(other.m_data.size());
        if (data.empty()) {
            fcacheDebugBreak(kSource, __LINE__);
            return;
        }
        std::memcpy(data.data(), other.m_data.data(), other.m_data.size());
    }
    m_header = other.m_header;
    m_option = static_cast<BlockBuffer&&>(option);
    m_data = static_cast<BlockBuffer&&>(data);
}

u32 MBDFAbstractBlock::initialize(const MBDFAbstractBlock& other, bool deep)
{
    // clear() below would destroy the source when a block is given to itself.
    if (&other == this)
        return FCACHE_OK;
    clear();
    if (deep) {
        copyFrom(other);
    } else {
        m_header = other.m_header;
        m_option = other.m_option;
        m_data = other.m_data;
    }
    return FCACHE_OK;
}

u32 MBDFAbstractBlock::initialize(const void* bytes, u32 length, u32& used)
{
    clear();
    // Stays 0 on every failure; on success it is the padded length of the block, so a caller can
    // step to the next block in the same memory.
    used = 0;
    if (bytes == nullptr || length == 0)
        return FCACHE_E_BAD_ARGUMENT;
    if (length < HEADER_SIZE) {
        clear();
        return FCACHE_E_INVALID_DATA;
    }
    const u8* in = static_cast<const u8*>(bytes);
    std::memcpy(&m_header, in, HEADER_SIZE);
    u64 offset = HEADER_SIZE;
    const u32 optionBytes = static_cast<u32>(optionSize());
    const u32 dataBytes = static_cast<u32>(dataSize());
    const u64 paddedOption = BinaryAccessor::getAlignedSize64(optionBytes);
    const u64 paddedData = BinaryAccessor::getAlignedSize64(dataBytes);
    // offset is at most length here, so the subtraction cannot wrap: with 40 bytes left, a padded
    // option of 48 is refused.
    if (length - offset < paddedOption) {
        clear();
        return FCACHE_E_INVALID_DATA;
    }
    if (optionBytes > 0) {
        // The buffer takes the padded size, because writeToFile writes that many bytes from it.
        m_option = BlockBuffer::make(paddedOption);
        if (m_option.empty()) {
            fcacheDebugBreak(kSource, __LINE__);
            clear();
            return FCACHE_E_NO_MEMORY;
        }
        std::memcpy(m_option.data(), in + offset, optionBytes);
    }
    offset += paddedOption;
    // Unlike readFromFile, this needs the padding after the data to be present as well.
    if (length - offset < paddedData) {
        clear();
        return FCACHE_E_INVALID_DATA;
    }
    if (dataBytes > 0) {
        m_data = BlockBuffer::make(paddedData);
        if (m_data.empty()) {
            fcacheDebugBreak(kSource, __LINE__);
            clear();
            return FCACHE_E_NO_MEMORY;
        }
        std::memcpy(m_data.data(), in + offset, dataBytes);
    }
    offset += paddedData;
    // Fits 32 bits, since the checks above keep offset within length.
    used = static_cast<u32>(offset);
    return FCACHE_OK;
}

u32 MBDFAbstractBlock::setOption(const void* bytes, u32 length)
{
    if (!hasTag()) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_INVALID_BLOCK;
    }
    // The old option goes first and its size becomes 0, so a failed allocation leaves a block with
    // no option but matching fields. For the same reason bytes must not point into the old option.
    // Null bytes or length 0 simply remove it.
    m_option.reset();
    setOptionSizeField(0);
    if (bytes == nullptr || length == 0)
        return FCACHE_OK;
    BlockBuffer buffer = makeAlignedBufferAndDeepCopy(bytes, length);
    if (buffer.empty())
        return FCACHE_E_NO_MEMORY;
    m_option = static_cast<BlockBuffer&&>(buffer);
    setOptionSizeField(length);
    return FCACHE_OK;
}

u32 MBDFAbstractBlock::setData(const void* bytes, u32 length)
{
    if (!hasTag()) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_INVALID_BLOCK;
    }
    // Works as in setOption: the old data is released before the copy, so bytes must not point
    // into it.
    m_data.reset();
    setDataSizeField(0);
    if (bytes == nullptr || length == 0)
        return FCACHE_OK;
    BlockBuffer buffer = makeAlignedBufferAndDeepCopy(bytes, length);
    if (buffer.empty())
        return FCACHE_E_NO_MEMORY;
    adoptData(static_cast<BlockBuffer&&>(buffer), length);
    return FCACHE_OK;
}

u32 MBDFAbstractBlock::clear()
{
    std::memset(&m_header, 0, sizeof(m_header));
    m_option.reset();
    m_data.reset();
    return FCACHE_OK;
}

bool MBDFAbstractBlock::isNull() const
{
    // MBDF asks this of whatever block() returned, to tell real blocks from its null block.
    return false;
}

bool MBDFAbstractBlock::isValid() const
{
    return m_header.tagArea[0] != 0;
}

u32 MBDFAbstractBlock::blockTagLength() const
{
    // The whole area is the tag here, which leaves no room for a subtag: blockSubTag() is empty
    // and setBlockSubTag() refuses. With a length of 8, the subtag would start at byte 8 of the
    // area.
    return TAG_AREA_SIZE;
}

u32 MBDFAbstractBlock::uncache()
{
    // The size field stays, so size() and file offsets do not change; isDataCached() turns false,
    // and writeToFile fails until the data is loaded again.
    m_data.reset();
    return FCACHE_OK;
}

u32 MBDFAbstractBlock::readFromFile(const FileAccessor& file, bool cacheData)
{
    if (!file.isOpened())
        return FCACHE_E_FILE;
    // The old contents are gone from here on, and a failure further down can leave the header or
    // option filled in, so the result code decides whether the block may be used.
    clear();
    u32 got = 0;
    // At the end of the file the read reports 1 (not a failure) with the bytes that came.
    const u32 rc = file.read(&m_header, HEADER_SIZE, &got);
    if (klib_failed(rc))
        return FCACHE_E_FILE;
    if (got < HEADER_SIZE)
        return FCACHE_E_INVALID_DATA;

    const u32 optionBytes = static_cast<u32>(optionSize());
    const u32 dataBytes = static_cast<u32>(dataSize());
    // The limit covers what will be held in memory; data that is to be skipped does not count, so
    // large blocks can still be listed uncached.
    const u64 held = static_cast<u64>(optionBytes) + (cacheData ? dataBytes : 0);
    if (held > MAX_CACHED_SIZE) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_INVALID_DATA;
    }
    // The block must lie inside the file: nothing is allocated or skipped for bytes that are not
    // there (the padding after the last part may be missing).
    u64 fileLength = 0;
    u64 here = 0;
    if (!file.length(&fileLength) || !file.position(&here))
        return FCACHE_E_FILE;
    // The padding between option and data must exist, the padding after the last part need not: an
    // option padded to 48 with 52 bytes of data fits exactly when 100 bytes remain.
    const u64 content = dataBytes > 0 ? optionSize(true) + dataBytes : optionBytes;
    // The first test keeps the subtraction in the second from wrapping.
    if (here > fileLength || content > fileLength - here)
        return FCACHE_E_INVALID_DATA;

    if (optionBytes > 0) {
        m_option = makeAlignedBuffer(optionBytes);
        if (m_option.empty())
            return FCACHE_E_NO_MEMORY;
        const u32 read = readFileToAlignedBuffer(file, m_option.data(), optionBytes);
        if (klib_failed(read))
            return read;
    }
    if (dataBytes > 0) {
        // Uncached data is passed over with its padding, so the file stands at the next block's
        // header in both cases.
        if (cacheData) {
            m_data = makeAlignedBuffer(dataBytes);
            if (m_data.empty())
                return FCACHE_E_NO_MEMORY;
            const u32 read = readFileToAlignedBuffer(file, m_data.data(), dataBytes);
            if (klib_failed(read))
                return read;
        } else if (klib_failed(file.seek(FileAccessor::ORIGIN_CURRENT, static_cast<s64>(dataSize(true))))) {
            return FCACHE_E_FILE;
        }
    }
    return isValid() ? FCACHE_OK : FCACHE_E_INVALID_DATA;
}

u32 MBDFAbstractBlock::writeToFile(const FileAccessor& file)
{
    if (!isValid()) {
        fcacheDebugBreak(kSource, __LINE__);
        return FCACHE_E_INVALID_BLOCK;
    }
    if (!file.isOpened())
        return FCACHE_E_FILE;
    u32 rc = writeHeader(file);
    if (klib_failed(rc))
        return rc;
    if (optionSize(true) != 0) {
        if (m_option.empty())
            return FCACHE_E_FILE;
        rc = writeBytes(file, m_option.data(), optionSize(true));
        if (klib_failed(rc))
            return rc;
    }
    if (dataSize(true) != 0) {
        // The header promises data that is not cached. Header and option are already in the file
        // by then, so the caller has to discard it, as MBDF::writeFile does by not committing.
        if (m_data.empty())
            return FCACHE_E_FILE;
        rc = writeBytes(file, m_data.data(), dataSize(true));
        if (klib_failed(rc))
            return rc;
    }
    return FCACHE_OK;
}

u64 MBDFAbstractBlock::optionSize(bool aligned) const
{
    const u32 n = BinaryAccessor::getUInt(m_header.optionSize, 4, true);
    // The result is 64-bit because rounding up a size close to 0xFFFFFFFF can pass the 32-bit
    // range.
    return aligned ? BinaryAccessor::getAlignedSize64(n) : n;
}

u64 MBDFAbstractBlock::dataSize(bool aligned) const
{
    const u32 n = BinaryAccessor::getUInt(m_header.dataSize, 4, true);
    return aligned ? BinaryAccessor::getAlignedSize64(n) : n;
}

KLIB::ByteReader MBDFAbstractBlock::optionReader() const
{
    const u64 declared = optionSize();
    const u64 held = m_option.size();
    // The smaller of the two sizes counts: a declared 10 in a 16-byte buffer gives 10 bytes
    // without the padding, and a missing buffer gives none.
    return KLIB::ByteReader(m_option.data(), static_cast<size_t>(declared < held ? declared : held));
}

std::string MBDFAbstractBlock::blockTag() const
{
    const u32 length = blockTagLength() <= TAG_AREA_SIZE ? blockTagLength() : TAG_AREA_SIZE;
    const char* area = reinterpret_cast<const char*>(m_header.tagArea);
    u32 n = 0;
    // Stops at the first zero or at the end of the field, as a tag that fills it has no
    // terminator.
    while (n < length && area[n] != '\0')
        ++n;
    return std::string(area, n);
}

std::string MBDFAbstractBlock::blockSubTag() const
{
    const u32 length = blockTagLength() <= TAG_AREA_SIZE ? blockTagLength() : TAG_AREA_SIZE;
    const char* area = reinterpret_cast<const char*>(m_header.tagArea) + length;
    const u32 room = TAG_AREA_SIZE - length;
    u32 n = 0;
    while (n < room && area[n] != '\0')
        ++n;
    return std::string(area, n);
}

u32 MBDFAbstractBlock::setBlockTag(const char* tag)
{
    const u32 length = blockTagLength() <= TAG_AREA_SIZE ? blockTagLength() : TAG_AREA_SIZE;
    BinaryAccessor::setString(m_header.tagArea, length, tag);
    return FCACHE_OK;
}

u32 MBDFAbstractBlock::setBlockSubTag(const char* subtag)
{
    const u32 length = blockTagLength() <= TAG_AREA_SIZE ? blockTagLength() : TAG_AREA_SIZE;
    if (length == TAG_AREA_SIZE)
        return FCACHE_E_BAD_ARGUMENT;
    BinaryAccessor::setString(m_header.tagArea + length, TAG_AREA_SIZE - length, subtag);
    return FCACHE_OK;
}

u64 MBDFAbstractBlock::size() const
{
    // Computed from the header fields, not the buffers; MBDF::offset() sums these values to find
    // blocks in the file.
    return HEADER_SIZE + optionSize(true) + dataSize(true);
}

u32 MBDFAbstractBlock::fixedHeaderSize(bool) const
{
    return HEADER_SIZE;
}

bool MBDFAbstractBlock::isDataCached() const
{
    // A block without data has nothing to load and counts as cached.
    return isValid() && (dataSize() == 0 || !m_data.empty());
}

BlockBuffer MBDFAbstractBlock::makeAlignedBuffer(u32 n)
{
    BlockBuffer buffer = BlockBuffer::make(BinaryAccessor::getAlignedSize64(n));
    // The failure is reported here; callers just test for an empty buffer.
    if (buffer.empty())
        fcacheDebugBreak(kSource, __LINE__);
    return buffer;
}

BlockBuffer MBDFAbstractBlock::makeAlignedBufferAndDeepCopy(const void* src, u32 n)
{
    BlockBuffer buffer = makeAlignedBuffer(n);
    if (!buffer.empty() && src != nullptr)
        std::memcpy(buffer.data(), src, n);
    return buffer;
}

u32 MBDFAbstractBlock::readFileToAlignedBuffer(const FileAccessor& file, void* buf, u32 n)
{
    if (buf == nullptr)
        return FCACHE_E_INVALID_DATA;
    u32 got = 0;
    const u32 rc = file.read(buf, n, &got);
    if (klib_failed(rc))
        return FCACHE_E_FILE;
    if (got < n)
        return FCACHE_E_INVALID_DATA;
    // buf must have room for the padded size. Padding is zeroed in memory and skipped in the file,
    // since it may be missing there: if 13 bytes need 3 of padding, 13 are read, bytes 13 to 15
    // are zeroed and the file moves on by 3.
    const u32 padding = BinaryAccessor::getPaddingSize(n);
    if (padding > 0) {
        std::memset(static_cast<u8*>(buf) + n, 0, padding);
        if (klib_failed(file.seek(FileAccessor::ORIGIN_CURRENT, static_cast<s64>(padding))))
            return FCACHE_E_FILE;
    }
    return FCACHE_OK;
}

void MBDFAbstractBlock::setOptionSizeField(u32 n)
{
    // The last argument must match the one optionSize() reads with, or sizes would come back in
    // the wrong byte order.
    BinaryAccessor::setUInt(m_header.optionSize, 4, n, true);
}

void MBDFAbstractBlock::setDataSizeField(u32 n)
{
    BinaryAccessor::setUInt(m_header.dataSize, 4, n, true);
}

void MBDFAbstractBlock::adoptData(BlockBuffer buffer, u32 length)
{
    m_data = static_cast<BlockBuffer&&>(buffer);
    // length is the unpadded size. An empty buffer forces 0, so the header does not claim data
    // that was not handed over.
    setDataSizeField(m_data.empty() ? 0 : length);
}

u32 MBDFAbstractBlock::writeHeader(const FileAccessor& file) const
{
    return writeBytes(file, &m_header, HEADER_SIZE);
}

u32 MBDFAbstractBlock::writeBytes(const FileAccessor& file, const void* bytes, u64 count)
{
    const u8* p = static_cast<const u8*>(bytes);
    while (count > 0) {
        // write() takes a 32-bit count while padded sizes are 64-bit, so pieces of at most 1 GiB
        // go out: 0xA0000000 bytes become two of 0x40000000 and one of 0x20000000. A short write
        // counts as a failure and is not continued.
        const u32 chunk = count > 0x40000000u ? 0x40000000u : static_cast<u32>(count);
        u32 put = 0;
        if (klib_failed(file.write(p, chunk, &put)) || put != chunk)
            return FCACHE_E_FILE;
        p += chunk;
        count -= chunk;
    }
    return FCACHE_OK;
}

bool MBDFAbstractBlock::hasTag() const
{
    return m_header.tagArea[0] != 0;
}

} // namespace FILECACHE
