#pragma once
// The first block of every MBDF file, tag "#VELKOR MBDF", with the file type as subtag and an
// option holding product name, version and UUID. Two layouts: HLVDTopBlock (project files, 4-byte
// version) and MBDFTopBlock (update archives, 16-byte version).
#include "FileCache/fcache_MBDFAbstractBlock.h"

#include <string>

namespace FILECACHE {

class BaseTopBlock : public MBDFAbstractBlock {
public:
    static const char* tagText() { return "#VELKOR MBDF"; }
    static constexpr u32 TAG_LENGTH = 12;

    [[nodiscard]] u32 initialize(const MBDFAbstractBlock& other, bool deep) override;
    [[nodiscard]] u32 initialize(const void* bytes, u32 length, u32& used) override;
    bool isValid() const override;
    u32 blockTagLength() const override;

    // Builds the whole block. The numeric version goes big-endian into the first 4 version bytes,
    // zeros after; versionBytes holds versionSize() bytes.
    [[nodiscard]] virtual u32 initialize(const char* fileType, const char* productName, u32 version, const u8* uuid,
                                         u32 uuidSize);
    [[nodiscard]] virtual u32 initialize(const char* fileType, const char* productName, u8* versionBytes,
                                         const u8* uuid, u32 uuidSize);

    // Empty, or null, when the block is not valid or its option is too short for the field.
    std::string productName() const;
    const u8* productVersion() const;
    const u8* uuid() const;
    u32 uuidSize() const { return m_uuidSize; }
    u32 versionSize() const { return m_versionSize; }

protected:
    BaseTopBlock(u32 expectedOptionSize, u32 nameSize, u32 versionSize, u32 uuidSize, u8 nameOffset, u8 versionOffset,
                 u8 uuidOffset);

private:
    const u8* field(u32 offset, u32 size) const;

    u32 m_expectedOptionSize;
    u32 m_nameSize;
    u32 m_versionSize;
    u32 m_uuidSize;
    u8 m_nameOffset;
    u8 m_versionOffset;
    u8 m_uuidOffset;
};

// Project files: 36-byte option, version a big-endian u32 or 4 raw bytes.
class HLVDTopBlock : public BaseTopBlock {
public:
    HLVDTopBlock();
    static u32 useThisBlock();
};

// Update archives: 48-byte option, 16 version bytes.
class MBDFTopBlock : public BaseTopBlock {
public:
    MBDFTopBlock();
    static u32 useThisBlock();
};

} // namespace FILECACHE
