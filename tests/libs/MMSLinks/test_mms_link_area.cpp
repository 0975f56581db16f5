// Links travelling with whole-root export images: written behind the image, merged back by an
// import, rebuilt by name when the schema differs, in either byte order.
#include <gtest/gtest.h>

#include <cstring>

#include "../KLIB/GlobalHeapSwap.h"
#include "LinkTestSupport.h"
#include "MMS/mms_LinkHeaderInfo.h"
#include "MMS/mms_LinkTypes.h"

using linktest::kCh;
using linktest::kGain;
using linktest::kOn;
using linktest::TestLinkField;

namespace {

// One linked element: its index and channel for each level of the address, plus the value the link
// layer remembers for it. Equality includes the remembered value, so links over the same elements
// still differ when their stored values do.
struct Member {
    std::vector<u32> addr;
    std::vector<u32> ch;
    int remembered;
    bool operator==(const Member& o) const { return addr == o.addr && ch == o.ch && remembered == o.remembered; }
};

// Snapshot of one collection, detached from the field it was read from. Members are compared as a
// vector, so their order counts as well as their content.
struct Link {
    u32 id;
    u16 type;
    u16 onOff;
    std::vector<Member> members;
    bool operator==(const Link& o) const
    {
        return id == o.id && type == o.type && onOff == o.onOff && members == o.members;
    }
};

// gtest finds this overload by argument-dependent lookup and uses it when a comparison fails;
// without it a mismatch would be shown as raw bytes.
void PrintTo(const Link& l, std::ostream* os)
{
    *os << "link " << l.id << " type " << l.type << " on " << l.onOff << " members";
    for (const Member& m : l.members) {
        *os << " [";
        for (size_t i = 0; i < m.addr.size(); ++i) {
            *os << m.addr[i] << ":" << m.ch[i] << " ";
        }
        *os << "= " << m.remembered << "]";
    }
}

// Walks from count to index to link id to details, because ids can have gaps and cannot be counted
// through. The checks are EXPECTs, since a fatal assertion cannot be used in a function that
// returns a value.
std::vector<Link> linksOf(MMS::LinkField& field)
{
    std::vector<Link> out;
    u32 count = 0;
    EXPECT_FALSE(klib_failed(field.getNumOfLink(&count, "Mix")));
    for (u32 i = 0; i < count; ++i) {
        Link link{};
        EXPECT_FALSE(klib_failed(field.cnvIndexToLinkID(&link.id, "Mix", i)));
        EXPECT_FALSE(klib_failed(field.getLinkType(&link.type, "Mix", link.id)));
        EXPECT_FALSE(klib_failed(field.getLinkOnOff(&link.onOff, "Mix", link.id)));
        u32 members = 0;
        EXPECT_FALSE(klib_failed(field.getNumOfLinkPrm(&members, "Mix", link.id)));
        for (u32 m = 0; m < members; ++m) {
            // Room for five levels, the capacity passed to the call. Just the first depth entries
            // are copied, as the rest of the arrays is uninitialised.
            u32 addr[5], ch[5], depth = 0;
            KVariant value;
            EXPECT_FALSE(klib_failed(field.getLinkItemInfo(addr, ch, &depth, &value, 5, "Mix", link.id, m)));
            link.members.push_back({{addr, addr + depth}, {ch, ch + depth}, value.toInt32()});
        }
        out.push_back(link);
    }
    return out;
}

// Byte order 0 is the host's, 1 little-endian and 2 big-endian.
std::vector<u8> exportWhole(MMS::IField& field, u8 byteOrder)
{
    return fieldtest::exportRoot(field, "Mix", byteOrder);
}

// Takes the image by value, so a test can pass a const image and the import still gets a buffer of
// its own to point into. The null address with depth 0 selects the whole root.
u32 importWhole(MMS::IField& field, std::vector<u8> image)
{
    return field.importDataFast(image.data(), static_cast<u32>(image.size()), nullptr, 0, "Mix", nullptr, nullptr, 0, 1,
                                0, 0, 1, nullptr);
}

// Two collections: Gain of channels 0 and 1 (off), switches of channels 1 to 3.
void makeLinks(TestLinkField& f)
{
    // The values go in before the link exists. Written afterwards, the 3 on channel 0 would move
    // channel 1 by the same difference.
    f.write(kGain, 0, KVariant(3));
    f.write(kGain, 1, KVariant(8));
    f.link(kGain, {0, 1});
    f.link(kOn, {1, 2, 3});
    EXPECT_FALSE(klib_failed(f.field->setLinkOnOff("Mix", 1, 0, 0, 0, 0)));
}

class LinkAreaOrder : public ::testing::TestWithParam<u8> {};

TEST_P(LinkAreaOrder, RoundTripsIntoTheSameSchema)
{
    // The export runs in each byte order in turn, while the import is given no hint of which one
    // was used.
    TestLinkField source;
    ASSERT_TRUE(source.ready());
    makeLinks(source);
    const std::vector<u8> image = exportWhole(*source.field, GetParam());
    ASSERT_FALSE(image.empty());

    TestLinkField target;
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(importWhole(*target.field, image), 0u);
    EXPECT_EQ(linksOf(*target.field), linksOf(*source.field));
    EXPECT_EQ(target.read(kGain, 1), 8);
    // The imported links work.
    target.write(kOn, 2, KVariant(1));
    // The switch collection is the one to try, as the Gain collection was exported switched off
    // and would not propagate. Setting channel 2 from 0 to 1 toggles channels 1 and 3 to 1.
    EXPECT_EQ(target.read(kOn, 1), 1);
    EXPECT_EQ(target.read(kOn, 3), 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, LinkAreaOrder, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<u8>& testInfo) {
                             return std::string(testInfo.param == 0 ? "host" : testInfo.param == 1 ? "little" : "big");
                         });

TEST(LinkArea, SizeAndLayoutOfOneCollectionOfTwo)
{
    // A memory of the same schema without links gives the length of the values alone, which is
    // where the link area begins.
    TestLinkField plain;
    const std::vector<u8> bare = exportWhole(*plain.field, 0);
    TestLinkField f;
    f.link(kGain, {0, 1});
    u32 size = 0;
    ASSERT_EQ(f.field->getExportDataSize(&size, "Mix", nullptr, 0, 1), 0u);
    const std::vector<u8> image = exportWhole(*f.field, 0);
    // 132 is the header record of 12 bytes, one collection record of 16 and two member records of
    // 52. That puts the three tags checked below at offsets 0, 12 and 28 of the area.
    ASSERT_EQ(image.size(), bare.size() + 132);
    EXPECT_EQ(size, image.size());
    EXPECT_EQ(std::vector<u8>(image.begin(), image.begin() + bare.size()), bare);
    const u8* area = image.data() + bare.size();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area), 3), "MLH");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + 12), 3), "MLC");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + 28), 3), "MLI");
    // A part of the root carries no links.
    const u32 addr[1] = {kCh};
    u32 partSize = 0;
    EXPECT_FALSE(klib_failed(f.field->getExportDataSizeFast(&partSize, "Mix", addr, 1, 1)));
    u32 plainPart = 0;
    EXPECT_FALSE(klib_failed(plain.field->getExportDataSizeFast(&plainPart, "Mix", addr, 1, 1)));
    EXPECT_EQ(partSize, plainPart);
}

TEST(LinkArea, ImageWithoutLinksDeletesTheLinks)
{
    TestLinkField plain;
    const std::vector<u8> bare = exportWhole(*plain.field, 1);
    TestLinkField f;
    makeLinks(f);
    ASSERT_EQ(importWhole(*f.field, bare), 0u);
    // Starts at 9 so that the zero below must have been written by the call.
    u32 count = 9;
    EXPECT_FALSE(klib_failed(f.field->getNumOfLink(&count, "Mix")));
    EXPECT_EQ(count, 0u);
}

TEST(LinkArea, MergeReplacesUnfitCollectionsAndKeepsFittingOnes)
{
    TestLinkField source;
    makeLinks(source);
    const std::vector<u8> image = exportWhole(*source.field, 1);

    TestLinkField target;
    // The image holds Gain under id 1 and switches 1, 2 and 3 under id 2. The target therefore
    // meets each outcome at once: a replaced collection, a completed one and, with ids 3 to 5,
    // removed ones.
    target.link(linktest::kNarrow, {0}); // id 1, another range: replaced
    target.link(kOn, {1, 3});            // id 2, same range: members merged
    u32 handle = 0, id = 0;
    EXPECT_FALSE(klib_failed(target.field->linkHndlOpen(&handle)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(klib_failed(target.field->createLink(&id, "Mix", handle, 0, 0))); // ids 3..5: not in the image
    }
    EXPECT_FALSE(klib_failed(target.field->linkHndlClose(handle)));
    ASSERT_EQ(importWhole(*target.field, image), 0u);
    // The comparison respects order, so the merged channel 2 has to end up between channels 1 and
    // 3, and collection 1 has to be off as in the image.
    EXPECT_EQ(linksOf(*target.field), linksOf(*source.field));
}

TEST(LinkArea, DifferentSchemaRebuildsAddressesByName)
{
    TestLinkField source;
    makeLinks(source);
    // A third collection over a root-level parameter has an address of one level, so the rebuild
    // is tried at both depths, next to the two-level members under Ch.
    const u32 master[1] = {linktest::kMaster};
    const u32 none[1] = {0};
    u32 handle = 0, id = 0;
    EXPECT_FALSE(klib_failed(source.field->linkHndlOpen(&handle)));
    EXPECT_FALSE(klib_failed(source.field->createLink(&id, "Mix", handle, 0, 0)));
    ASSERT_EQ(source.field->addLinkPrm("Mix", id, master, none, 1, handle, 0, 0), 0u);
    EXPECT_FALSE(klib_failed(source.field->linkHndlClose(handle)));
    const std::vector<u8> image = exportWhole(*source.field, 2);

    TestLinkField target(linktest::shiftedMixDefinition());
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(importWhole(*target.field, image), 0u);
    std::vector<Link> expected = linksOf(*source.field);
    for (Link& link : expected) {
        for (Member& m : link.members) {
            // The first address level alone is rewritten. Ids, types, channels, remembered values
            // and the index inside Ch must come through unchanged.
            m.addr[0] = m.addr[0] == kCh ? 3 : 1; // Ch and Master moved
        }
    }
    EXPECT_EQ(linksOf(*target.field), expected);
}

TEST(LinkArea, AMemberOfNoElementIsNotImported)
{
    TestLinkField source;
    source.link(kGain, {0, 1, 2});
    std::vector<u8> image = exportWhole(*source.field, 0);
    TestLinkField plain;
    // Area: header (12), collection record (16), then the members in order; the second member's
    // first channel becomes one the Ch collection does not have.
    const size_t second = exportWhole(*plain.field, 0).size() + 12 + 16 + 52;
    ASSERT_LT(second + 52, image.size() + 1);
    ASSERT_EQ(std::memcmp(&image[second], "MLI", 3), 0);
    const u32 outside = 1000;
    // Channels follow the 12 fixed bytes and five 4-byte indices, so the first channel is at
    // offset 32. A plain memcpy fits because the image was exported in host order.
    std::memcpy(&image[second + 12 + 4 * 5], &outside, 4);

    TestLinkField target;
    ASSERT_EQ(importWhole(*target.field, image), 0u);
    const std::vector<Link> links = linksOf(*target.field);
    ASSERT_EQ(links.size(), 1u);
    // Just the unresolvable member is dropped; its collection and the members on either side of it
    // survive.
    ASSERT_EQ(links[0].members.size(), 2u);
    EXPECT_EQ(links[0].members[0].ch, (std::vector<u32>{0, 0}));
    EXPECT_EQ(links[0].members[1].ch, (std::vector<u32>{2, 0}));
    // Writes keep following through the members that exist.
    EXPECT_EQ(target.write(kGain, 0, KVariant(6)), 0u);
    EXPECT_EQ(target.read(kGain, 2), 6);
}

TEST(LinkArea, DamagedAreasLeaveTheLinksAlone)
{
    TestLinkField source;
    makeLinks(source);
    const std::vector<u8> image = exportWhole(*source.field, 0);
    TestLinkField plain;
    const size_t areaAt = exportWhole(*plain.field, 0).size();

    // The first cut falls inside the 12-byte header record. Cutting at areaAt itself would leave
    // an image without links, which is valid and deletes them. The area is 304 bytes long, and
    // steps of 7 make the cuts drift through its records.
    for (size_t cut = areaAt + 8; cut < image.size(); cut += 7) {
        TestLinkField target;
        makeLinks(target);
        const std::vector<Link> before = linksOf(*target.field);
        std::vector<u8> damaged(image.begin(), image.begin() + static_cast<long>(cut));
        // The values lie before the cut and are complete, so the import as a whole still succeeds.
        EXPECT_EQ(importWhole(*target.field, damaged), 0u);
        // An area cut short is refused whole: the links stay as they were.
        EXPECT_EQ(linksOf(*target.field), before) << "cut at " << cut;
    }
}

// Refuses the blocks of link members and gives every other: memory running out in the middle of
// an import's links, after its values are in.
class RefusingLinkMembers : public KLIB::GlobalHeapManagerBase {
public:
    // Size is all that identifies a member's block here, so any other request of exactly that size
    // would be refused too.
    void* allocateMemory(u32 size, bool trace, const char* tag) override
    {
        return size == sizeof(MMS::T_LINK_ITEM) ? nullptr : GlobalHeapManagerBase::allocateMemory(size, trace, tag);
    }
};

struct StarvedImportCase {
    const char* name;
    bool fittingLink;      // the target has link 1 over Gain of channel 0 already: its members merge
    size_t membersOfLink1; // what link 1 holds afterwards
};

void PrintTo(const StarvedImportCase& c, std::ostream* os)
{
    *os << c.name;
}

class StarvedLinkImport : public ::testing::TestWithParam<StarvedImportCase> {};

TEST_P(StarvedLinkImport, SaysMemoryRanOutAndKeepsTheValues)
{
    const StarvedImportCase& c = GetParam();
    TestLinkField source;
    makeLinks(source);
    const std::vector<u8> image = exportWhole(*source.field, 0);
    TestLinkField target;
    ASSERT_TRUE(target.ready());
    if (c.fittingLink)
        target.link(kGain, {0});
    u32 status = 0;
    {
        // The swap lives in this inner block, so both memories and the existing link are built on
        // the normal heap and the import alone runs short.
        GlobalHeapSwap<RefusingLinkMembers> starved;
        status = importWhole(*target.field, image);
    }
    EXPECT_EQ(status, MMS::MMS_ERR_MEMORY) << "links were lost, yet the import succeeded";
    EXPECT_EQ(target.read(kGain, 1), 8);
    // Link 1 keeps what was merged before memory ran out.
    u32 members = 99;
    EXPECT_FALSE(klib_failed(target.field->getNumOfLinkPrm(&members, "Mix", 1)));
    // A new collection is created but gets no member, hence 0. In the merged case channel 0 is
    // already a member and needs no new block, and the refusal comes at channel 1, hence 1.
    EXPECT_EQ(members, c.membersOfLink1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StarvedLinkImport,
                         ::testing::Values(StarvedImportCase{"newCollection", false, 0},
                                           StarvedImportCase{"mergedCollection", true, 1}),
                         [](const ::testing::TestParamInfo<StarvedImportCase>& item) { return item.param.name; });

} // namespace
