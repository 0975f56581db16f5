// Input: one selector byte, five address bytes, then an export image or a dump (a link area may
// follow an image). The accessor reads, walks and writes the image (on copies); the link layer
// reads its link records and imports the image with its links into a linked memory that already
// has links, whose links must then still work.
#include <cstdint>
#include <cstring>
#include <vector>

#include "MMS/mms_DataAccessor.h"
#include "MMS/mms_ExportDataAnalyzer.h"
#include "MMS/mms_FilterDataModifier.h"
#include "MMS/mms_LinkField.h"
#include "MMS/mms_LinkHeaderInfo.h"

using namespace MMS;

namespace {

// Drives the accessor and link layers with one image, steered by a few head bytes: byte 0 selects
// depths and the set type, bytes 1 to 5 give addresses and channels. Three passes run in turn over
// the same bytes: reads and writes on a private copy, a walk over link records, and an import into
// a freshly built tree that already has links. Returned statuses only steer the walks, never fail
// the run, so a problem shows as a crash or a sanitizer report.
const u32 kHeadBytes = 6;

// Root "Mix": Master int16 | Ch[4]: Gain int16 0..30, On u8 0..1, Name string(8) | Fx[2]: Send u16.
struct LinkedMix {
    // The order counts: the tree is described between startBuild and finishBuild, subscriptions
    // follow, and links are made while a link handle is open. Statuses are dropped, so a step
    // broken by a later edit would go unnoticed and leave the import less to meet.
    LinkedMix() : field(new LinkField(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    {
        KVariant zero(0), thirty(30), one(1), step(1), cap(8u), thousand(1000);
        // index is overwritten by each parameter, but ch and fx must survive, as they name the
        // parent collection of the parameters added below them.
        u32 index = 0, ch = 0, fx = 0;
        (void)field->startBuild();
        (void)field->createRoot("Mix", "Mix", 3, 5, 32);
        (void)field->addPrmFast(&index, "Mix", nullptr, 0, "Master", 1, MMS_TYPE_INT16, &zero, &thirty, &zero, &step,
                                nullptr, nullptr, 0, 1, 0);
        (void)field->addCollectionFast(&ch, "Mix", nullptr, 0, "Ch", 4);
        (void)field->addPrmFast(&index, "Mix", &ch, 1, "Gain", 1, MMS_TYPE_INT16, &zero, &thirty, &zero, &step, nullptr,
                                nullptr, 0, 1, 0);
        (void)field->addPrmFast(&index, "Mix", &ch, 1, "On", 1, MMS_TYPE_UINT8, &zero, &one, &zero, &step, nullptr,
                                nullptr, 0, 1, 0);
        (void)field->addPrmFast(&index, "Mix", &ch, 1, "Name", 1, MMS_TYPE_STRING, nullptr, &cap, nullptr, nullptr,
                                nullptr, nullptr, 0, 1, 0);
        (void)field->addCollectionFast(&fx, "Mix", nullptr, 0, "Fx", 2);
        (void)field->addPrmFast(&index, "Mix", &fx, 1, "Send", 1, MMS_TYPE_UINT16, &zero, &thousand, &zero, &step,
                                nullptr, nullptr, 0, 1, 0);
        (void)field->finishBuild(1);
        (void)field->subscribe(0, 1, 1, false);
        (void)field->linkSubscribe(1, 0, false);
        u32 handle = 0, id = 0;
        (void)field->linkHndlOpen(&handle);
        (void)field->createLink(&id, "Mix", handle, 0, 0);
        // Address {1, 0} is Gain inside Ch, counting in order of declaration, and c picks the
        // element, so the first link collection joins the gains of Ch[0], Ch[1] and Ch[2].
        for (u32 c = 0; c < 3; ++c) {
            const u32 addr[2] = {1, 0};
            const u32 channels[2] = {c, 0};
            (void)field->addLinkPrm("Mix", id, addr, channels, 2, handle, 0, 0);
        }
        (void)field->createLink(&id, "Mix", handle, 0, 0);
        (void)field->createLink(&id, "Mix", handle, 0, 0);
        // id now holds the third collection, so On of Ch[3] goes there and the second one stays
        // without members.
        const u32 on[2] = {1, 1};
        const u32 last[2] = {3, 0};
        (void)field->addLinkPrm("Mix", id, on, last, 2, handle, 0, 0);
        (void)field->linkHndlClose(handle);
    }
    ~LinkedMix() { delete field; }

    // Owned and deleted by the destructor, so an instance must not be copied.
    LinkField* field;
};

// The images are random: what counts is that every read stays in bounds, not the statuses.
void readAccessor(const u8* head, std::vector<u8> image)
{
    const u32 length = static_cast<u32>(image.size());
    u32 collections = 0, parameters = 0;
    (void)DataAccessor::countNodeTags(&collections, &parameters, image.data(), length);
    DataAccessor::containsBitParameter(image.data(), length);
    for (u32 index = 0; index < 4; ++index) {
        const u8* found = nullptr;
        u32 foundLength = 0;
        const char* name = nullptr;
        (void)DataAccessor::getExportData(&found, &foundLength, &name, image.data(), length, index);
    }
    // 0 to 6, never more than the six entries of addr and ch.
    const u32 n = head[0] % 7;
    u32 addr[6], ch[6];
    // Five head bytes fill six levels, so the last reuses head[1]. A byte of 0x4B (75) gives
    // address 75 % 6 = 3 and channel 4 % 5 = 4.
    for (u32 i = 0; i < 6; ++i) {
        addr[i] = head[1 + i % 5] % 6;
        ch[i] = (head[1 + i % 5] >> 4) % 5;
    }
    KVariant value;
    (void)DataAccessor::getPrmFast(&value, image.data(), length, nullptr, addr, ch, n);
    (void)DataAccessor::getPrm(&value, image.data(), length, "Mix", "/Mix/Ch/Gain", 12, ch, 2);
    u32 type = 0;
    (void)DataAccessor::getPrmTypeFast(&type, image.data(), length, nullptr, addr, n);
    KVariantArray values(KVARIANT_TYPE_INT32, 4, 8);
    // from has only two entries, so the depth passed with it is capped at 2.
    const u32 from[2] = {0, 0};
    (void)DataAccessor::getPrmArrayFast(&values, image.data(), length, nullptr, addr, from, ch, n > 2 ? 2 : n);

    (void)DataAccessor::setPrmFast(KVariant(static_cast<int>(head[2])), image.data(), length, nullptr, addr, ch, n,
                                   static_cast<CATEGORY_SETTYPE>(head[0] % 3));
    (void)DataAccessor::setPrm(KVariant("abc", 8), image.data(), length, "Mix", "Ch/Name", 7, ch, 2, SETTYPE_VALUE);
    // Copied after the writes above, so both buffers start equal and have the same length before
    // allSet changes one of them.
    std::vector<u8> other = image;
    (void)FilterDataModifier::allSet(other.data(), length, nullptr);
    (void)FilterDataModifier::orFilters(image.data(), length, other.data(), length);
    (void)FilterDataModifier::addFilters(image.data(), length, other.data(), length);
    (void)ExportDataAnalyzer::convertEndian(image.data(), length);
    (void)ExportDataAnalyzer::convertEndian(image.data(), length);
}

// Random records as well: the path conversions are run for their bounds, not their statuses.
void readLinkRecords(const u8* head, const std::vector<u8>& bytes)
{
    const u32 length = static_cast<u32>(bytes.size());
    u8* area = nullptr;
    u32 areaLength = 0;
    u8 same = 0, swap = 0;
    char uuid[36] = {};
    // Without a link area behind an image, the whole input is tried as one, so bare link records
    // reach the parser too.
    if (LinkHeaderInfo::getLinkData(&area, &areaLength, &same, &swap, bytes.data(), length, uuid) != 0 ||
        area == nullptr) {
        area = const_cast<u8*>(bytes.data());
        areaLength = length;
    }
    u8* records = nullptr;
    u32 recordsLength = 0, dimension = 0;
    if (areaLength == 0 ||
        LinkHeaderInfo::linkHeaderCheck(&records, &recordsLength, &dimension, area, areaLength, swap) != 0 ||
        records == nullptr) {
        return;
    }
    u32 at = 0;
    // Each collection spans its header plus its items: at 0 with lengths 16 and 40, items run from
    // 16 to 56 and the next collection starts at 56. A successful read must report a non-zero
    // total, or the loop would not advance.
    while (at < recordsLength) {
        T_LINK_COLLECTION collection = {};
        u32 headerLength = 0, itemsLength = 0;
        if (LinkHeaderInfo::readLinkCollectionData(&collection, &headerLength, &itemsLength, records + at,
                                                   recordsLength - at, swap) != 0) {
            break;
        }
        u32 item = at + headerLength;
        const u32 end = item + itemsLength;
        while (item < end) {
            T_LINK_ITEM member = {};
            u32 recordLength = 0;
            // An unreadable item ends only this collection; the outer loop goes on at end, which
            // is already known from the header.
            if (LinkHeaderInfo::readLinkItemData(&member, &recordLength, records + item, end - item, dimension, swap) !=
                0) {
                break;
            }
            char path[LINK_PATH_SIZE] = {};
            u8 isParameter = 0;
            (void)LinkHeaderInfo::cnvLinkPrmAddrRoot(path, &isParameter, member.index, member.depth, bytes.data(),
                                                     length);
            // A record claiming 12 bytes when 8 remain stops here, before the addition could carry
            // item past end or wrap it around.
            if (recordLength > end - item) {
                break;
            }
            item += recordLength;
        }
        at = end;
    }
    // Runs even if no record was found, provided the header check passed. The depth is 1 to 5,
    // matching the array.
    const u32 index[5] = {head[1] % 4u, head[2] % 4u, head[3] % 4u, head[4] % 4u, head[5] % 4u};
    char path[LINK_PATH_SIZE] = {};
    u8 isParameter = 0;
    (void)LinkHeaderInfo::cnvLinkPrmAddrRoot(path, &isParameter, index, 1 + head[0] % 5, bytes.data(), length);
}

// Takes a copy because the import is given writable memory. The tree is new for each input, so
// links from one run cannot affect the next.
void importLinks(std::vector<u8> image)
{
    LinkedMix mix;
    (void)mix.field->importDataFast(image.data(), static_cast<u32>(image.size()), nullptr, 0, "Mix", nullptr, nullptr,
                                    0, 1, 0, 0, 1, nullptr);
    // Whatever links came in must hold together: list them and write through each collection.
    u32 count = 0;
    (void)mix.field->getNumOfLink(&count, "Mix");
    // count starts at 0, so nothing is walked if the query fails without setting it.
    for (u32 i = 0; i < count; ++i) {
        u32 id = 0, members = 0;
        (void)mix.field->cnvIndexToLinkID(&id, "Mix", i);
        (void)mix.field->getNumOfLinkPrm(&members, "Mix", id);
        for (u32 m = 0; m < members; ++m) {
            // Left unset until getLinkItemInfo succeeds, so they are used only inside that branch.
            // The 5 passed there is the size of both arrays.
            u32 addr[5], ch[5], depth = 0;
            KVariant value;
            if (mix.field->getLinkItemInfo(addr, ch, &depth, &value, 5, "Mix", id, m) == 0) {
                (void)mix.field->setPrmFast(KVariant(static_cast<int>(m + 1)), "Mix", addr, ch, depth, 1, 0, 0, 1,
                                            nullptr);
            }
        }
    }
    // Exported last, so the export sees the tree after the import and the writes through its
    // links.
    std::vector<u8> out(4096);
    u32 written = 0;
    (void)mix.field->exportDataFast(out.data(), &written, static_cast<u32>(out.size()), "Mix", nullptr, nullptr, 0, 1,
                                    0, 0, 0, 1, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // At least 7 bytes, so the image is never empty; the upper limit of 1048576 also keeps the
    // casts to u32 exact.
    if (size < kHeadBytes + 1 || size > (1u << 20)) {
        return 0;
    }
    const std::vector<u8> bytes(data + kHeadBytes, data + size);
    readAccessor(data, bytes);
    readLinkRecords(data, bytes);
    importLinks(bytes);
    return 0;
}
