#include "FileCache/fcache_MBDFFirmwareBlock.h"

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_Status.h"

namespace FILECACHE {

namespace {

constexpr u32 kMaxTextLength = 0xFFFF;

bool holdsByte(const std::string& text, u8 byte)
{
    return text.find(static_cast<char>(byte)) != std::string::npos;
}

} // namespace

u32 MBDFFirmwareBlock::initialize(const char* subtag, bool isDir, const char* folder, const char* name, bool import,
                                  CompressionLevel level, u8 mask, const void* options)
{
    if (isDir)
        return MBDFFileBlock::initialize(subtag, isDir, folder, name, import, level, mask, options);
    clear();
    if (name == nullptr || options == nullptr || static_cast<u32>(level) > LEVEL_BEST)
        return FCACHE_E_BAD_ARGUMENT;
    const std::string* texts = static_cast<const std::string*>(options);
    // A zero byte, or the mask (stored as zero), would end the text early when read back.
    for (u32 i = 0; i < 2; ++i) {
        if (holdsByte(texts[i], 0) || holdsByte(texts[i], mask) || texts[i].size() > kMaxTextLength)
            return FCACHE_E_BAD_ARGUMENT;
    }
    // makeBlock checks the file itself.
    return makeBlock(tagText(), subtag, false, folder, name, import, level, mask, texts, 2);
}

bool MBDFFirmwareBlock::isValid() const
{
    if (MBDFFileBlock::isValid())
        return true;
    return BinaryAccessor::isSameString(fixedHeader().tagArea, TAG_LENGTH, tagText()) && optionSize() != 0 && !isDir();
}

std::string MBDFFirmwareBlock::text(u32 index) const
{
    if (!isValid())
        return std::string();
    // The texts follow the file name and its NUL, each ended by a NUL (the last may run to the end).
    KLIB::ByteReader texts = optionReader();
    const u64 nameBytes = texts.readU16BE();
    texts.seek(static_cast<size_t>(OPTION_HEAD_SIZE + nameBytes + 1));
    for (u32 skipped = 0; skipped < index; ++skipped) {
        while (texts.has(1) && texts.readU8() != 0) {
        }
    }
    std::string out;
    while (texts.has(1) && texts.peekU8() != 0 && out.size() < kMaxTextLength)
        out.push_back(static_cast<char>(texts.readU8()));
    if (!out.empty())
        BinaryAccessor::unscrambleData(&out[0], static_cast<u32>(out.size()), scrambleMask());
    return out;
}

std::string MBDFFirmwareBlock::target() const
{
    return text(0);
}

std::string MBDFFirmwareBlock::version() const
{
    return text(1);
}

u32 MBDFFirmwareBlock::useThisBlock()
{
    return MBDF::useBlockClass<MBDFFirmwareBlock>();
}

} // namespace FILECACHE
