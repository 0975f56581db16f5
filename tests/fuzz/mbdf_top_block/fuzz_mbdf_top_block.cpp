// Arbitrary bytes as the first block of an MBDF file, read as both top-block layouts (project
// files and update archives): every field a valid block hands out must lie inside its option,
// a copy must read the same, and the fields of an invalid block must be empty.
#include "FileCache/fcache_MBDFTopBlock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Touches every byte of a field, so that a read past the option is seen by the sanitizer.
u32 sum(const u8* bytes, u32 size)
{
    u32 total = 0;
    for (u32 i = 0; i < size; ++i)
        total += bytes[i];
    return total;
}

template <class Block>
void readFields(const uint8_t* data, size_t size)
{
    Block block;
    u32 used = 0;
    const u32 status = block.initialize(data, static_cast<u32>(size), used);
    require(used <= size);
    const std::string name = block.productName();
    const u8* version = block.productVersion();
    const u8* uuid = block.uuid();
    if (status != 0 || !block.isValid()) {
        require(name.empty() && version == nullptr && uuid == nullptr);
        return;
    }
    require(name.size() <= block.optionSize());
    require(name.find('\0') == std::string::npos);
    u32 total = 0;
    if (version != nullptr) {
        require(version >= block.option() && version + block.versionSize() <= block.option() + block.optionSize());
        total += sum(version, block.versionSize());
    }
    if (uuid != nullptr) {
        require(uuid >= block.option() && uuid + block.uuidSize() <= block.option() + block.optionSize());
        total += sum(uuid, block.uuidSize());
    }

    Block copy;
    require(copy.initialize(block, true) == 0);
    require(copy.productName() == name);
    require((copy.productVersion() == nullptr) == (version == nullptr));
    require((copy.uuid() == nullptr) == (uuid == nullptr));
    u32 copied = 0;
    if (copy.productVersion() != nullptr)
        copied += sum(copy.productVersion(), copy.versionSize());
    if (copy.uuid() != nullptr)
        copied += sum(copy.uuid(), copy.uuidSize());
    require(copied == total);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    readFields<FILECACHE::HLVDTopBlock>(data, size);
    readFields<FILECACHE::MBDFTopBlock>(data, size);
    return 0;
}
