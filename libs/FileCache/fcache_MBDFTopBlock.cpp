/*
 * Builds and reads a block whose option is a fixed record of name, version and UUID. The base
 * class works from sizes and offsets given to its constructor; the two derived classes supply
 * those numbers and their registration. Building fills a zeroed buffer and stores it as the option
 * in one step, while the getters test the block afresh and look into the stored option.
 */
#include "FileCache/fcache_MBDFTopBlock.h"

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_Status.h"

#include <cstring>

namespace FILECACHE {

namespace {
constexpr u32 kLargestOption = 48;
constexpr u32 kLargestVersion = 16;
} // namespace

BaseTopBlock::BaseTopBlock(u32 expectedOptionSize, u32 nameSize, u32 versionSize, u32 uuidSize, u8 nameOffset,
                           u8 versionOffset, u8 uuidOffset)
    : m_expectedOptionSize(expectedOptionSize), m_nameSize(nameSize), m_versionSize(versionSize), m_uuidSize(uuidSize),
      m_nameOffset(nameOffset), m_versionOffset(versionOffset), m_uuidOffset(uuidOffset)
{
}

u32 BaseTopBlock::initialize(const MBDFAbstractBlock& other, bool deep)
{
    return MBDFAbstractBlock::initialize(other, deep);
}

u32 BaseTopBlock::initialize(const void* bytes, u32 length, u32& used)
{
    return MBDFAbstractBlock::initialize(bytes, length, used);
}

bool BaseTopBlock::isValid() const
{
    if (!BinaryAccessor::isSameString(fixedHeader().tagArea, TAG_LENGTH, tagText()))
        return false;
    // Shorter options pass, as the getters check their own ranges. The 36-byte layout also takes
    // exactly 48 bytes, while 40 is refused.
    const u64 size = optionSize();
    return size <= m_expectedOptionSize || (size == kLargestOption && m_expectedOptionSize == 36);
}

u32 BaseTopBlock::blockTagLength() const
{
    return TAG_LENGTH;
}

const u8* BaseTopBlock::field(u32 offset, u32 size) const
{
    // A 20-byte option in the 36-byte layout still gives the version (16 + 4 = 20) but no UUID (20
    // + 16 = 36). The sum is 64-bit, so it cannot wrap.
    if (!isValid() || option() == nullptr || optionSize() < static_cast<u64>(offset) + size)
        return nullptr;
    return option() + offset;
}

std::string BaseTopBlock::productName() const
{
    if (!isValid() || option() == nullptr)
        return std::string();
    const u64 held = optionSize();
    const u64 room = held > m_nameOffset ? held - m_nameOffset : 0;
    // A name filling its whole field has no zero byte, so the length is bounded as well; a 10-byte
    // option yields at most 10 characters.
    const u32 limit = room < m_nameSize ? static_cast<u32>(room) : m_nameSize;
    const char* name = reinterpret_cast<const char*>(option() + m_nameOffset);
    u32 n = 0;
    while (n < limit && name[n] != '\0')
        ++n;
    return std::string(name, n);
}

const u8* BaseTopBlock::productVersion() const
{
    return field(m_versionOffset, m_versionSize);
}

const u8* BaseTopBlock::uuid() const
{
    return field(m_uuidOffset, m_uuidSize);
}

u32 BaseTopBlock::initialize(const char* fileType, const char* productName, u8* version, const u8* uuid, u32 uuidSize)
{
    clear();
    u8 option[kLargestOption];
    std::memset(option, 0, sizeof(option));
    const bool built =
        version != nullptr && uuid != nullptr && uuidSize > 0 && uuidSize <= m_uuidSize &&
        m_expectedOptionSize <= kLargestOption && setBlockTag(tagText()) == FCACHE_OK &&
        setBlockSubTag(fileType) == FCACHE_OK &&
        BinaryAccessor::setString(option + m_nameOffset, m_nameSize, productName) == FCACHE_OK &&
        BinaryAccessor::setBinary(option + m_versionOffset, m_versionSize, version, m_versionSize) == FCACHE_OK &&
        BinaryAccessor::setBinary(option + m_uuidOffset, m_uuidSize, uuid, uuidSize) == FCACHE_OK &&
        setOption(option, m_expectedOptionSize) == FCACHE_OK;
    // The first failing step ends the chain, when tag and subtag may already be set; clearing
    // leaves no half-built block.
    if (!built) {
        clear();
        return FCACHE_E_BAD_ARGUMENT;
    }
    return FCACHE_OK;
}

u32 BaseTopBlock::initialize(const char* fileType, const char* productName, u32 version, const u8* uuid, u32 uuidSize)
{
    // Sized for the widest version, since the overload called below copies versionSize() bytes: 16
    // in the archive layout, although the number fills only 4.
    u8 bytes[kLargestVersion];
    std::memset(bytes, 0, sizeof(bytes));
    BinaryAccessor::setUInt(bytes, 4, version, true);
    return initialize(fileType, productName, bytes, uuid, uuidSize);
}

HLVDTopBlock::HLVDTopBlock() : BaseTopBlock(36, 16, 4, 16, 0, 16, 20) {}

u32 HLVDTopBlock::useThisBlock()
{
    return MBDF::useBlockClass<HLVDTopBlock>();
}

// Name at 0 to 15, version at 16 to 31, UUID at 32 to 47: the fields lie end to end and fill the
// option.
MBDFTopBlock::MBDFTopBlock() : BaseTopBlock(48, 16, kLargestVersion, 16, 0, 16, 32) {}

u32 MBDFTopBlock::useThisBlock()
{
    return MBDF::useBlockClass<MBDFTopBlock>();
}

} // namespace FILECACHE
