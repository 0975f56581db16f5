// Input: a little-endian u32 option length n, n option bytes, then the block's data bytes.
// Seeds: blocks exported by Tarn and Strom memories, one whose option data names another root,
// and cut or emptied ones.
#include "device/family/MemConstructor_Strom.h"
#include "device/family/StromMemObject.h"
#include "device/family/TarnMemConstructor.h"
#include "device/family/TarnMemObject.h"
#include "device/memory/MMSArchiver.h"

#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Fresh racks per input, so that every input is judged alone.
struct Racks {
    MMSArchiver tarnArchive;
    MMSArchiver stromArchive;
    std::unique_ptr<TarnMemObject> tarn;
    std::unique_ptr<StromMemObject> strom;

    Racks()
    {
        // the built-in definitions; a failure shows in every import below
        (void)TarnMemConstructor().constructMMS(tarnArchive, false);
        // the built-in definitions; a failure shows in every import below
        (void)MemConstructor_Strom().constructMMS(stromArchive, false);
        tarn = std::make_unique<TarnMemObject>(0, 1, nullptr, &tarnArchive);
        strom = std::make_unique<StromMemObject>(0, 5, nullptr, &stromArchive);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Racks racks;
    u32 optionLength = 0;
    if (size >= 4) {
        optionLength = static_cast<u32>(data[0]) | static_cast<u32>(data[1]) << 8 | static_cast<u32>(data[2]) << 16 |
                       static_cast<u32>(data[3]) << 24;
        data += 4;
        size -= 4;
    } else {
        size = 0;
    }
    if (optionLength > size)
        optionLength = static_cast<u32>(size);

    MMSFUNC::MBDFMMSFieldBlock block;
    block.setBlockTag("#MMS FIELD");
    // Any status will do: the fuzzer feeds whatever the block took to the imports.
    (void)block.setOption(data, optionLength);
    (void)block.setData(data + optionLength, static_cast<u32>(size - optionLength));
    (void)racks.tarn->importData(block);  // the fuzzer looks for crashes, not for refused blocks
    (void)racks.strom->importData(block); // the fuzzer looks for crashes, not for refused blocks
    return 0;
}
