#pragma once
// One block of an MBDF file: a 36-byte header (24-byte tag area, big-endian option and data
// sizes, 4 reserved bytes), then the option and the data, each padded with zeros to 4 bytes.
// Blocks of unknown tags are kept as plain blocks of this class.
#include "KLIB/kbytes.h"
#include "KLIB/ktypes.h"
#include "FileCache/fcache_BlockBuffer.h"

#include <string>

namespace FILECACHE {

class FileAccessor;

class MBDFAbstractBlock {
public:
    struct FixedHeader {
        u8 tagArea[24];
        u8 optionSize[4];
        u8 dataSize[4];
        u8 reserved[4];
    };
    static constexpr u32 HEADER_SIZE = 36;
    static constexpr u32 TAG_AREA_SIZE = 24;
    // Option plus data held in memory may not exceed this many bytes.
    static constexpr u32 MAX_CACHED_SIZE = 0xA00000;

    MBDFAbstractBlock();
    MBDFAbstractBlock(const MBDFAbstractBlock& other);
    MBDFAbstractBlock& operator=(const MBDFAbstractBlock& other);
    virtual ~MBDFAbstractBlock();

    [[nodiscard]] virtual u32 initialize(const MBDFAbstractBlock& other, bool deep);
    [[nodiscard]] virtual u32 initialize(const void* bytes, u32 length, u32& used);
    [[nodiscard]] virtual u32 setOption(const void* bytes, u32 length);
    [[nodiscard]] virtual u32 setData(const void* bytes, u32 length);
    // Always FCACHE_OK, in every block class.
    virtual u32 clear();
    virtual bool isNull() const;
    virtual bool isValid() const;
    virtual u32 blockTagLength() const;
    [[nodiscard]] virtual u32 uncache();
    [[nodiscard]] virtual u32 readFromFile(const FileAccessor& file, bool cacheData);
    [[nodiscard]] virtual u32 writeToFile(const FileAccessor& file);

    // Sizes as the header holds them; aligned rounds up to 4 (64 bits, so nothing wraps).
    u64 optionSize(bool aligned = false) const;
    u64 dataSize(bool aligned = false) const;
    const u8* option() const { return m_option.data(); }
    // The option bytes the header declares and the block holds, for reading its fields.
    KLIB::ByteReader optionReader() const;
    const u8* data() const { return m_data.data(); }
    std::string blockTag() const;
    std::string blockSubTag() const;
    // Always FCACHE_OK: a tag longer than the class's tag length is cut.
    u32 setBlockTag(const char* tag);
    [[nodiscard]] u32 setBlockSubTag(const char* subtag);
    // 36 plus the padded option and data sizes.
    u64 size() const;
    const FixedHeader& fixedHeader() const { return m_header; }
    u32 fixedHeaderSize(bool aligned = false) const;
    bool isDataCached() const;

protected:
    // n rounded up to 4 zero bytes; empty after a debug-break report when memory is short.
    BlockBuffer makeAlignedBuffer(u32 n);
    BlockBuffer makeAlignedBufferAndDeepCopy(const void* src, u32 n);
    // Reads n bytes into buf, zeroes its padding and skips the padding in the file.
    [[nodiscard]] u32 readFileToAlignedBuffer(const FileAccessor& file, void* buf, u32 n);

    FixedHeader& header() { return m_header; }
    void setOptionSizeField(u32 n);
    void setDataSizeField(u32 n);
    u8* mutableOption() { return m_option.data(); }
    u8* mutableData() { return m_data.data(); }
    // The data bytes become buffer (already padded); the size field says length.
    void adoptData(BlockBuffer buffer, u32 length);
    // Writes the 36 header bytes at the file's position.
    [[nodiscard]] u32 writeHeader(const FileAccessor& file) const;
    // Writes count bytes from bytes; FCACHE_E_FILE on a failed or short write.
    [[nodiscard]] static u32 writeBytes(const FileAccessor& file, const void* bytes, u64 count);
    // Whether the tag part of the tag area is set.
    bool hasTag() const;

private:
    void copyFrom(const MBDFAbstractBlock& other);

    FixedHeader m_header;
    BlockBuffer m_option;
    BlockBuffer m_data;
};

} // namespace FILECACHE
