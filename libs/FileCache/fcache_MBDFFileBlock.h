#pragma once
// A "#FILE" block: one file or folder of an archive with its relative name, attributes and, for a
// file, its contents. Name and contents are XORed with the block's mask; contents may be
// deflated. A block made from a file without importing it streams the file into the archive when
// it is written; contents read from an archive are exported whole or piece by piece.
#include "KLIB/ktypes.h"
#include "FileCache/fcache_MBDFAbstractBlock.h"

#include <string>

namespace FILECACHE {

class FileAccessor;
class StreamHandle;

class MBDFFileBlock : public MBDFAbstractBlock {
public:
    enum CompressionLevel : u32 { LEVEL_STORED = 0, LEVEL_DEFAULT = 6, LEVEL_BEST = 10 };

    static constexpr u32 FLAG_READ_ONLY = 0x01;
    static constexpr u32 FLAG_HIDDEN = 0x02;
    static constexpr u32 FLAG_EXECUTABLE = 0x04;
    static constexpr u32 FLAG_COMPRESSED = 0x08;
    static constexpr u32 FLAG_DIRECTORY = 0x80;
    static constexpr u32 TAG_LENGTH = 12;
    static constexpr u32 OPTION_HEAD_SIZE = 8;
    static const char* tagText() { return "#FILE"; }

    MBDFFileBlock();
    MBDFFileBlock(const MBDFFileBlock& other);
    MBDFFileBlock& operator=(const MBDFFileBlock& other);
    ~MBDFFileBlock() override;

    [[nodiscard]] u32 initialize(const MBDFAbstractBlock& other, bool deep) override;
    [[nodiscard]] u32 initialize(const void* bytes, u32 length, u32& used) override;
    [[nodiscard]] u32 setData(const void* bytes, u32 length) override;
    u32 clear() override;
    bool isValid() const override;
    u32 blockTagLength() const override;
    [[nodiscard]] u32 writeToFile(const FileAccessor& file) override;
    // Makes the block from the file or folder folder/name; options are not used here.
    [[nodiscard]] virtual u32 initialize(const char* subtag, bool isDir, const char* folder, const char* name,
                                         bool import, CompressionLevel level, u8 mask, const void* options);

    [[nodiscard]] u32 importFile(const char* folder, const char* name, CompressionLevel level, u8 mask);
    std::string fileName() const;
    u32 attribute() const;
    bool isReadOnly() const { return (attribute() & FLAG_READ_ONLY) != 0; }
    bool isHidden() const { return (attribute() & FLAG_HIDDEN) != 0; }
    bool isExecutable() const { return (attribute() & FLAG_EXECUTABLE) != 0; }
    bool isCompressed() const { return (attribute() & FLAG_COMPRESSED) != 0; }
    bool isDir() const { return (attribute() & FLAG_DIRECTORY) != 0; }
    u8 scrambleMask() const;
    [[nodiscard]] u32 setAttribute(bool readOnly, bool hidden, bool executable);
    const std::string& sourceFolder() const { return m_sourceFolder; }
    CompressionLevel compressionLevel() const { return m_level; }

    [[nodiscard]] u32 exportFile(const char* folder);
    // The archive is positioned at the block's start.
    [[nodiscard]] u32 streamExportFile(const char* folder, const FileAccessor& archive);
    // As above; a folder gets its attributes only when folderAttributes is true (an unpack sets
    // them after the folder's contents, see applyAttributes).
    [[nodiscard]] u32 streamExportFile(const char* folder, const FileAccessor& archive, bool folderAttributes);
    // Sets the exported file's or folder's attributes below folder from the flags.
    [[nodiscard]] u32 applyAttributes(const char* folder) const;
    [[nodiscard]] u32 streamOpenFile(StreamHandle** handle, const FileAccessor& archive);
    [[nodiscard]] u32 streamReadFile(void* buffer, u32* got, u32 length, const FileAccessor& archive,
                                     StreamHandle* handle);
    [[nodiscard]] u32 streamCloseFile(StreamHandle* handle, const FileAccessor& archive);

    static std::string makeFullPath(const char* folder, const char* name);
    [[nodiscard]] static u32 createSubDirectories(const std::string& path);
    static u32 useThisBlock();

protected:
    // The steps shared with firmware blocks: tag, subtag, the option (head, name and, for
    // firmware, each text followed by a zero byte), then the contents or the lazy source.
    [[nodiscard]] u32 makeBlock(const char* tag, const char* subtag, bool isDir, const char* folder, const char* name,
                                bool import, CompressionLevel level, u8 mask, const std::string* texts, u32 textCount);
    u32 nameLength() const;

private:
    [[nodiscard]] u32 exportFrom(const char* folder, bool folderAttributes);
    [[nodiscard]] u32 exportStreamed(const std::string& name, const char* folder, const FileAccessor& archive);
    [[nodiscard]] u32 writeLazy(const FileAccessor& file);
    [[nodiscard]] u32 streamable(int line) const;
    void copyFields(const MBDFFileBlock& other);

    std::string m_sourceFolder;
    CompressionLevel m_level;
    // Made from a file without importing it: the contents are read from the source on writing.
    bool m_lazy;
};

} // namespace FILECACHE
