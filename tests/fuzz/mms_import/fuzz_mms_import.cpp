// Input: one selector byte (target address, options, filter, copying form), then an export image.
// The image is imported into a root of a fixed definition; the root is then walked and exported,
// so whatever the import wrote must still be consistent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MMS/mms_Root.h"

using namespace MMS;

namespace {

// Backup: Mode u8 | Flags bit[5] | InCh[4]: Gain int16[2], Mute bit[3], Name string(6),
//         Eq[3]: Freq float[2], Q u16 | Out[2]: Level int32
struct FuzzRoot {
    FuzzRoot() : nodes(nullptr), values(nullptr), lists(nullptr)
    {
        u32 result = 0;
        root = new Root(&result, &nodes, &values, &lists, "Backup", 8, 16, 64);
        must(result);
        u32 index = 0;
        KVariant lo(-60), hi(20), cap(6u), def(3u);
        must(root->addPrmFast(&index, nullptr, 0, "Mode", 1, MMS_TYPE_UINT8, nullptr, nullptr, &def, nullptr, nullptr,
                              nullptr, 0, 1, 0));
        must(root->addPrmFast(&index, nullptr, 0, "Flags", 5, MMS_TYPE_BIT, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, 1, 0));
        must(root->addCollectionFast(&inCh, nullptr, 0, "InCh", 4));
        must(root->addPrmFast(&index, &inCh, 1, "Gain", 2, MMS_TYPE_INT16, &lo, &hi, nullptr, nullptr, nullptr, "dB", 3,
                              1, 0));
        must(root->addPrmFast(&index, &inCh, 1, "Mute", 3, MMS_TYPE_BIT, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, 1, 0));
        must(root->addPrmFast(&index, &inCh, 1, "Name", 1, MMS_TYPE_STRING, nullptr, &cap, nullptr, nullptr, nullptr,
                              nullptr, 0, 1, 0));
        must(root->addCollectionFast(&eq, &inCh, 1, "Eq", 3));
        const u32 eqPath[2] = {inCh, eq};
        must(root->addPrmFast(&index, eqPath, 2, "Freq", 2, MMS_TYPE_FLOAT, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, 1, 0));
        must(root->addPrmFast(&index, eqPath, 2, "Q", 1, MMS_TYPE_UINT16, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, 1, 0));
        must(root->addCollectionFast(&out, nullptr, 0, "Out", 2));
        must(root->addPrmFast(&index, &out, 1, "Level", 1, MMS_TYPE_INT32, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, 1, 0));
        // Most parameters have no default: the build reports that (MMS_ERR_NO_VALUE) and goes on.
        const u32 built = root->finishBuild(1);
        must(built == MMS_ERR_NO_VALUE ? MMS_OK : built);
        must(root->subscribe(0, 1, 1));
        must(root->subscribe(2, 2, 1));
    }
    ~FuzzRoot() { delete root; }

    // The fixed tree must build; a fuzz run on anything else would prove nothing.
    static void must(u32 status)
    {
        if (klib_failed(status)) {
            std::abort();
        }
    }

    SharedMemWrapper nodes, values, lists;
    Root* root = nullptr;
    u32 inCh = 0, eq = 0, out = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    FuzzRoot r;
    const u8 selector = data[0];
    std::vector<u8> image(data + 1, data + size);
    const u32 length = static_cast<u32>(image.size());
    // Bits 0..1: the target (whole root, one InCh element, one Eq element below it, one Out element).
    const u32 element = (selector >> 2) & 3;
    u32 addr[2] = {r.inCh, r.eq};
    u32 ch[2] = {element, element};
    u32 depth = 0;
    switch (selector & 3) {
    case 1:
        depth = 1;
        break;
    case 2:
        depth = 2;
        break;
    case 3:
        addr[0] = r.out;
        depth = 1;
        break;
    default:
        break;
    }
    const u8 options = (selector & 0x10) != 0 ? Root::IMPORT_SKIP_MODE2_SUBSCRIBERS : 0;
    const std::vector<u8> filter = image; // its own bytes as a filter image
    const void* filterData = (selector & 0x20) != 0 ? filter.data() : nullptr;
    const u32 filterLength = (selector & 0x20) != 0 ? length : 0;
    if ((selector & 0x40) != 0) {
        // Any status will do: the run looks for crashes and for marks that cannot be walked.
        (void)r.root->importDataUsingMuchMemoryFast(image.data(), length, filterData, filterLength, addr, ch, depth, 1,
                                                    0, options, 1, nullptr);
    } else {
        (void)r.root->importDataFast(image.data(), length, filterData, filterLength, addr, ch, depth, 1, 0, options, 1,
                                     nullptr);
    }
    // Every mark the import left must be walkable to its end.
    for (u32 subscriber : {1u, 2u}) {
        u32 at[5] = {}, atCh[5] = {}, atDepth = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            if (r.root->getChangedPrmAddrFast(at, atCh, &atDepth, 5, at, atCh, atDepth, 1, subscriber) != 0) {
                break;
            }
            KVariant value;
            (void)r.root->getPrmFast(&value, nullptr, at, atCh, atDepth, 0, subscriber); // any status will do
        }
        u32 found[5] = {}, foundCh[5] = {}, foundDepth = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            if (r.root->getImportedCollectionAddrFast(found, foundCh, &foundDepth, 5, found, foundCh, foundDepth, 1,
                                                      subscriber) != 0) {
                break;
            }
        }
    }
    u32 exportSize = 0;
    if (r.root->getExportDataSizeFast(&exportSize, nullptr, 0, 1) == 0) {
        std::vector<u8> back(exportSize);
        u32 written = 0;
        (void)r.root->exportDataFast(back.data(), &written, nullptr, exportSize, nullptr, nullptr, 0, 1, 1, 1,
                                     (selector & 0x80) != 0 ? MMS_ORDER_BIG : MMS_ORDER_HOST, 1);
    }
    return 0;
}
