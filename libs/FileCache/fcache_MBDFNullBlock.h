#pragma once
// The block that stands for "no block" (the end of a list, an empty entry): every operation does
// nothing and succeeds, and it is never valid.
#include "FileCache/fcache_MBDFAbstractBlock.h"

namespace FILECACHE {

class MBDFNullBlock : public MBDFAbstractBlock {
public:
    static MBDFNullBlock& getInstance();

    [[nodiscard]] u32 initialize(const MBDFAbstractBlock& other, bool deep) override;
    [[nodiscard]] u32 initialize(const void* bytes, u32 length, u32& used) override;
    [[nodiscard]] u32 setOption(const void* bytes, u32 length) override;
    [[nodiscard]] u32 setData(const void* bytes, u32 length) override;
    u32 clear() override;
    bool isNull() const override;
    [[nodiscard]] u32 uncache() override;
    [[nodiscard]] u32 readFromFile(const FileAccessor& file, bool cacheData) override;
    [[nodiscard]] u32 writeToFile(const FileAccessor& file) override;

private:
    MBDFNullBlock() = default;
};

} // namespace FILECACHE
