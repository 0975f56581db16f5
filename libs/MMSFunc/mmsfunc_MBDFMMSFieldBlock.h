#pragma once
// An MBDF data block holding the export image of one whole root of a parameter memory. Tag
// "#MMS FIELD" in the first 12 bytes of the tag area, a sub-tag naming the content in the other
// 12; the option area is its owner's (set afterwards with setOption).
#include "FileCache/fcache_MBDFAbstractBlock.h"
#include "MMS/mms_IField.h"
#include "MMSFunc/mmsfunc_Status.h"

namespace MMSFUNC {

class FieldCache;

class MBDFMMSFieldBlock : public FILECACHE::MBDFAbstractBlock {
public:
    static const char* tagText() { return "#MMS FIELD"; }
    static constexpr u32 TAG_LENGTH = 12;

    MBDFMMSFieldBlock() = default;
    ~MBDFMMSFieldBlock() override = default;

    // Holds the whole root exported from the field: 0; MMSFUNC_E_BLOCK when a step fails (the
    // block then holds no data); MMSFUNC_E_NO_MEMORY when there is no memory for the image.
    [[nodiscard]] u32 initialize(const char* subtag, MMS::IField* field, const char* rootName);
    // Holds the cache's image: 0, or MMSFUNC_E_BLOCK when a step fails.
    [[nodiscard]] u32 initialize(const char* subtag, const FieldCache& cache);
    [[nodiscard]] u32 initialize(const FILECACHE::MBDFAbstractBlock& other, bool deep) override;
    [[nodiscard]] u32 initialize(const void* bytes, u32 length, u32& used) override;
    bool isValid() const override;
    u32 blockTagLength() const override;

    // Registers the block with the archive reader under its tag, once per process. 0.
    static u32 useThisBlock();
};

} // namespace MMSFUNC
