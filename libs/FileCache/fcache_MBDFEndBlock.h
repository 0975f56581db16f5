#pragma once
// The block that closes every MBDF file: tag "#END", no subtag, no option, no data.
#include "FileCache/fcache_MBDFAbstractBlock.h"

namespace FILECACHE {

class MBDFEndBlock : public MBDFAbstractBlock {
public:
    static const char* tagText() { return "#END"; }

    MBDFEndBlock() = default;

    // Clears the block and sets its tag.
    // Always FCACHE_OK.
    u32 initialize();
    [[nodiscard]] u32 initialize(const MBDFAbstractBlock& other, bool deep) override;
    [[nodiscard]] u32 initialize(const void* bytes, u32 length, u32& used) override;
    bool isValid() const override;

    // Registers the end block's factory under its tag, once per process.
    static u32 useThisBlock();
};

} // namespace FILECACHE
