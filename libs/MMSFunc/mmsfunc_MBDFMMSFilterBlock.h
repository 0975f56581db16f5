#pragma once
// An MBDF data block holding the mask of a parameter filter. Tag "#MMS FILTER" in the first 12
// bytes of the tag area, a sub-tag naming the content in the other 12, no option area.
#include "FileCache/fcache_MBDFAbstractBlock.h"
#include "MMSFunc/mmsfunc_AbstractFilter.h"
#include "MMSFunc/mmsfunc_Status.h"

namespace MMSFUNC {

class MBDFMMSFilterBlock : public FILECACHE::MBDFAbstractBlock {
public:
    static const char* tagText() { return "#MMS FILTER"; }
    static constexpr u32 TAG_LENGTH = 12;

    MBDFMMSFilterBlock() = default;
    ~MBDFMMSFilterBlock() override = default;

    // Holds the filter's mask: 0, or MMSFUNC_E_BLOCK when a step fails.
    [[nodiscard]] u32 initialize(const char* subtag, const AbstractFilter& filter);
    [[nodiscard]] u32 initialize(const FILECACHE::MBDFAbstractBlock& other, bool deep) override;
    [[nodiscard]] u32 initialize(const void* bytes, u32 length, u32& used) override;
    bool isValid() const override;
    u32 blockTagLength() const override;

    // Registers the block with the archive reader under its tag, once per process. 0.
    static u32 useThisBlock();
};

} // namespace MMSFUNC
