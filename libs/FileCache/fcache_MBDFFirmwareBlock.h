#pragma once
// A "#FIRMWARE" block: a file block that also names the firmware's target and version. Both texts
// are scrambled with the block's mask and end at a zero byte, so a text holding the mask
// character cannot be stored (it would come back cut) and is refused.
#include "FileCache/fcache_MBDFFileBlock.h"

#include <string>

namespace FILECACHE {

class MBDFFirmwareBlock : public MBDFFileBlock {
public:
    static const char* tagText() { return "#FIRMWARE"; }

    MBDFFirmwareBlock() = default;

    using MBDFFileBlock::initialize;
    // options points at two std::string values: the target, then the version.
    [[nodiscard]] u32 initialize(const char* subtag, bool isDir, const char* folder, const char* name, bool import,
                                 CompressionLevel level, u8 mask, const void* options) override;
    bool isValid() const override;

    std::string target() const;
    std::string version() const;

    static u32 useThisBlock();

private:
    // The index-th zero-terminated text after the name (0 target, 1 version).
    std::string text(u32 index) const;
};

} // namespace FILECACHE
