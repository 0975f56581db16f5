// Finding images in dumps, where elements lie, what writers store, attribute queries, tag visits,
// and the bounds every walk keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "AccessorTestSupport.h"
#include "MMS/mms_DataAccessor.h"
#include "MMS/mms_ExportDataAnalyzer.h"

using MMS::DataAccessor;

namespace {

// Child positions under Top, used as the first entry of an address. They follow the order of
// topDefinition, parameters before sub-collections, so inserting a child there shifts these
// numbers.
const u32 kBits = 0;
const u32 kWide = 1;
const u32 kIn = 2;
const u32 kNames = 3;

// Gives each test its own memory and a writable export of it. The pointer data refers into image,
// so a test may change bytes of image but must not resize or reassign it while data is in use.
// Tests that need a damaged image work on a copy.
struct TopImage : ::testing::Test {
    TopImage() : memory(fieldtest::RootTexts{{"Top", accessortest::topDefinition()}}) {}
    void SetUp() override
    {
        ASSERT_TRUE(memory.built());
        // The last argument picks the byte order: 0 is the host's own, so values can be read and
        // written without conversion.
        image = fieldtest::exportRoot(*memory.field, "Top", 0);
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(DataAccessor::getPrmArea(&data, &rootTag, image.data(), size(), "Top"), 0u);
    }
    u32 size() const { return static_cast<u32>(image.size()); }
    // Takes the vectors by value so that tests can pass braced lists. The depth comes from addr
    // alone, so ch needs at least as many entries: one element index for each level of the
    // address.
    u32 locate(std::vector<u32> addr, std::vector<u32> ch, const u8** element, u32* bit,
               MMS::T_NODE_TAGINFO* info = nullptr)
    {
        return DataAccessor::readFastRoot(element, bit, info, image.data(), size(), addr.data(), ch.data(),
                                          static_cast<u32>(addr.size()));
    }

    fieldtest::TestField memory;
    std::vector<u8> image;
    u8* data = nullptr;
    MMS::T_COLLECTION_TAG rootTag;
};

// The three Bits share the first data byte, element 2 being bit 2 of it. Wide then starts at data
// + 1, with no padding to an even address although it is two bytes wide.
TEST_F(TopImage, BitsPackFromTheLeastSignificantBitAndTheNextValueTakesTheNextByte)
{
    const u8* element = nullptr;
    // Starts at a number no bit position can have, so the check fails if locate leaves it
    // unwritten.
    u32 bit = 9;
    ASSERT_EQ(locate({kBits}, {2}, &element, &bit), 0u);
    EXPECT_EQ(element, data);
    EXPECT_EQ(bit, 2u);
    ASSERT_EQ(locate({kWide}, {0}, &element, &bit), 0u);
    EXPECT_EQ(element, data + 1);
    // A mask write on a bit touches that bit alone: 1 << 2 = 0x04, with the neighbours in the same
    // byte still 0. The temporary vectors live until the whole call has returned, so their
    // pointers stay good during it.
    ASSERT_EQ(DataAccessor::setPrmFast(KVariant(1), image.data(), size(), "Top", std::vector<u32>{kBits}.data(),
                                       std::vector<u32>{2}.data(), 1, MMS::SETTYPE_MASK),
              0u);
    EXPECT_EQ(data[0], 0x04);
    // A fill works on whole bytes and would spill into the other bits, so a bit parameter refuses
    // it.
    EXPECT_EQ(DataAccessor::setPrmFast(KVariant(1), image.data(), size(), "Top", std::vector<u32>{kBits}.data(),
                                       std::vector<u32>{1}.data(), 1, MMS::SETTYPE_FILL),
              MMS::MMS_ERR_ARGUMENT);
}

TEST_F(TopImage, ElementsOfChildCollections)
{
    const u8* first = nullptr;
    const u8* second = nullptr;
    u32 bit = 0;
    MMS::T_NODE_TAGINFO info;
    // Asked for element 1, info still describes the collection as a whole: dataOffset is where
    // element 0 starts, counted from the root's data, and dataSize is the length of one element.
    // The two differences below check exactly that.
    ASSERT_EQ(locate({kIn}, {1}, &second, &bit, &info), 0u);
    EXPECT_EQ(info.category, 0u);
    ASSERT_EQ(locate({kIn}, {0}, &first, &bit), 0u);
    EXPECT_EQ(static_cast<u32>(first - data), info.collection.dataOffset);
    EXPECT_EQ(static_cast<u32>(second - first), info.collection.dataSize);
    // In has the elements 0 to 4, so 5 is the first index outside.
    EXPECT_EQ(locate({kIn}, {5}, &first, &bit), MMS::MMS_ERR_NO_NODE);
    EXPECT_EQ(locate({kIn, 0}, {0, 1}, &first, &bit), MMS::MMS_ERR_NO_NODE);   // Gain has one element
    EXPECT_EQ(locate({kWide, 0}, {0, 0}, &first, &bit), MMS::MMS_ERR_NO_NODE); // a parameter in the middle
    EXPECT_EQ(locate({9}, {0}, &first, &bit), MMS::MMS_ERR_NO_NODE);
}

// Compares the whole image, header and tags included, so a fill that runs one byte too far on
// either side is noticed.
TEST_F(TopImage, MaskingACollectionElementFillsExactlyIt)
{
    const u8* element = nullptr;
    u32 bit = 0;
    MMS::T_NODE_TAGINFO info;
    ASSERT_EQ(locate({kIn}, {1}, &element, &bit, &info), 0u);
    // Must be copied before the write, as it is the reference for the bytes outside the element.
    const std::vector<u8> before = image;
    ASSERT_EQ(DataAccessor::setPrm(KVariant(1), image.data(), size(), "Top", "In", 2, std::vector<u32>{1}.data(), 1,
                                   MMS::SETTYPE_MASK),
              0u);
    const size_t from = static_cast<size_t>(element - image.data());
    for (size_t i = 0; i < image.size(); ++i) {
        // The element covers the half-open range from `from` up to, but not including, from +
        // dataSize.
        const bool inside = i >= from && i < from + info.collection.dataSize;
        EXPECT_EQ(image[i], inside ? 0xFF : before[i]) << "byte " << i;
    }
    // A collection has no value of its own, so only the filling kinds of write can apply to it.
    EXPECT_EQ(DataAccessor::setPrm(KVariant(1), image.data(), size(), "Top", "In", 2, std::vector<u32>{1}.data(), 1,
                                   MMS::SETTYPE_VALUE),
              MMS::MMS_ERR_MISSING);
}

// Label is 9 bytes wide and the closing zero counts: 8 letters + 1 = 9 fits, 9 letters + 1 = 10 is
// refused rather than cut.
TEST_F(TopImage, TextsMustFitTheirWidth)
{
    const u32 label[2] = {kNames, 0};
    const u32 ch[2] = {1, 0};
    ASSERT_EQ(DataAccessor::setPrmFast(KVariant("abcdefgh", 1023), image.data(), size(), "Top", label, ch, 2,
                                       MMS::SETTYPE_VALUE),
              0u);
    KVariant back;
    ASSERT_EQ(DataAccessor::getPrmFast(&back, image.data(), size(), "Top", label, ch, 2), 0u);
    EXPECT_STREQ(back.toString(), "abcdefgh");
    EXPECT_EQ(DataAccessor::setPrmFast(KVariant("abcdefghi", 1023), image.data(), size(), "Top", label, ch, 2,
                                       MMS::SETTYPE_VALUE),
              MMS::MMS_ERR_MISSING);
    // A number is not turned into text for a text parameter; it gets the same error as a text that
    // is too long.
    EXPECT_EQ(DataAccessor::setPrmFast(KVariant(5), image.data(), size(), "Top", label, ch, 2, MMS::SETTYPE_VALUE),
              MMS::MMS_ERR_MISSING);
}

// The length argument counts characters without the closing zero, 12 for "/Top/In/Gain". A leading
// slash means that the first name is the root's, doubled slashes count as one, and without a root
// name the image's own root is taken.
TEST_F(TopImage, AddressesByText)
{
    KVariant a, b;
    const u32 ch[2] = {3, 0};
    ASSERT_EQ(DataAccessor::getPrm(&a, image.data(), size(), "Top", "/Top/In/Gain", 12, ch, 2), 0u);
    ASSERT_EQ(DataAccessor::getPrm(&b, image.data(), size(), nullptr, "In//Gain", 8, ch, 2), 0u);
    EXPECT_EQ(a.toInt32(), b.toInt32());
    // A wrong root name is an argument error, while an unknown name below the root is a missing
    // node.
    EXPECT_EQ(DataAccessor::getPrm(&a, image.data(), size(), "Top", "/Nope/In/Gain", 13, ch, 2), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(DataAccessor::getPrm(&a, image.data(), size(), "Top", "In/Nope", 7, ch, 2), MMS::MMS_ERR_NO_NODE);
    EXPECT_EQ(DataAccessor::getPrm(&a, image.data(), size(), "Top", "In/Gain/More", 12, ch, 2), MMS::MMS_ERR_NO_NODE);
}

// Attributes belong to the node and not to one of its elements, so these calls take an address but
// no element indexes.
TEST_F(TopImage, Attributes)
{
    u32 type = 0;
    // Collections carry no value type, hence "not found" although the node exists.
    EXPECT_EQ(DataAccessor::getPrmType(&type, image.data(), size(), "Top", "In", 2), MMS::MMS_ERR_NOT_FOUND);
    ASSERT_EQ(DataAccessor::getPrmType(&type, image.data(), size(), "Top", "Bits", 4), 0u);
    EXPECT_EQ(type, 0x100u);
    // In, then Eq at position 4 behind Gain, Small, Flag and Count, then Q at position 1.
    const u32 q[3] = {kIn, 4, 1};
    ASSERT_EQ(DataAccessor::getPrmTypeFast(&type, image.data(), size(), "Top", q, 3), 0u);
    EXPECT_EQ(type, 0x304u);
    u8 category = 9;
    ASSERT_EQ(DataAccessor::getNodeCategory(&category, image.data(), size(), "Top", "In/Eq", 5), 0u);
    EXPECT_EQ(category, 0);
    u32 count = 0;
    ASSERT_EQ(DataAccessor::getNodeArraySize(&count, image.data(), size(), "Top", "In/Small", 8), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(DataAccessor::getNodeArraySize(nullptr, image.data(), size(), "Top", "In", 2), MMS::MMS_ERR_ARGUMENT);
}

// Counts tags, not elements: Top, In, Eq and Names make 4 collections however many elements they
// have, and the parameters add up to 10.
TEST_F(TopImage, VisitsCountTagsAndFindBits)
{
    u32 collections = 0, parameters = 0;
    ASSERT_EQ(DataAccessor::countNodeTags(&collections, &parameters, image.data(), size()), 0u);
    EXPECT_EQ(collections, 4u);
    EXPECT_EQ(parameters, 10u);
    EXPECT_TRUE(DataAccessor::containsBitParameter(image.data(), size()));

    fieldtest::TestField plain(fieldtest::RootTexts{{"DevState", fieldtest::devStateDefinition()}});
    // Exported in big-endian order, so on a little-endian host the visit also has to cope with
    // turned tags.
    const std::vector<u8> other = fieldtest::exportRoot(*plain.field, "DevState", 2);
    EXPECT_FALSE(DataAccessor::containsBitParameter(other.data(), static_cast<u32>(other.size())));
    ASSERT_EQ(DataAccessor::countNodeTags(&collections, &parameters, other.data(), static_cast<u32>(other.size())), 0u);
    EXPECT_EQ(collections, 2u);
    EXPECT_EQ(parameters, 2u);

    // A tag block holding anything else is refused, also one that would not advance.
    std::vector<u8> damaged = image;
    // Byte 88 + 48 = 136 must hold a known tag mark; with any other letter there the visit stops
    // with an error.
    damaged[88 + 48] = 'X';
    EXPECT_EQ(DataAccessor::countNodeTags(&collections, &parameters, damaged.data(), size()), MMS::MMS_ERR_NO_NODE);
    // The byte two places further on is the tag's length. With 0 the visit would stay on the same
    // tag for ever, and 31 and 200 are refused as well. The image is copied afresh in each round
    // so that the length is the only damage.
    for (u8 length : {0, 31, 200}) {
        damaged = image;
        damaged[88 + 48 + 2] = length;
        EXPECT_TRUE(klib_failed(DataAccessor::countNodeTags(&collections, &parameters, damaged.data(), size())));
        // This call has no status to return, so a damaged block answers false even though the
        // image does hold bits.
        EXPECT_FALSE(DataAccessor::containsBitParameter(damaged.data(), size()));
    }
}

// Label of Names[1] is the last thing in the image, so dropping one byte cuts that element and no
// other.
TEST_F(TopImage, ElementsMustLieInsideTheDataBlock)
{
    // The header claims one data byte less, and the image ends there.
    std::vector<u8> shorter(image.begin(), image.end() - 1);
    u32 dataLength = 0;
    // The data length sits at offset 84 in host order. It is lowered together with the image, so
    // header and size still agree and the refusal must come from the check of the element itself.
    std::memcpy(&dataLength, shorter.data() + 84, 4);
    dataLength -= 1;
    std::memcpy(shorter.data() + 84, &dataLength, 4);
    KVariant value;
    const u32 label[2] = {kNames, 0};
    const u32 last[2] = {1, 0};
    const u32 first[2] = {0, 0};
    EXPECT_EQ(DataAccessor::getPrmFast(&value, shorter.data(), static_cast<u32>(shorter.size()), "Top", label, last, 2),
              MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(
        DataAccessor::getPrmFast(&value, shorter.data(), static_cast<u32>(shorter.size()), "Top", label, first, 2), 0u);
    // A header that claims more than the image holds.
    EXPECT_EQ(DataAccessor::getPrmFast(&value, image.data(), size() - 1, "Top", label, first, 2), MMS::MMS_ERR_MISSING);
}

// The third level is already the parameter Freq, so walking this address would end in
// MMS_ERR_NO_NODE. The argument error shows that the depth is checked before the walk.
TEST_F(TopImage, AddressesDeeperThanFiveLevelsAreRefused)
{
    const u32 addr[6] = {kIn, 4, 0, 0, 0, 0};
    const u32 ch[6] = {};
    KVariant value;
    EXPECT_EQ(DataAccessor::getPrmFast(&value, image.data(), size(), "Top", addr, ch, 6), MMS::MMS_ERR_ARGUMENT);
    KVariantArray values(KVARIANT_TYPE_INT32, 4, 4);
    EXPECT_EQ(DataAccessor::getPrmArrayFast(&values, image.data(), size(), "Top", addr, ch, ch, 6),
              MMS::MMS_ERR_ARGUMENT);
}

// The same calls accept a single image or a dump of several named ones. A bare image counts as
// entry 0 without a name; in a dump each image is found by position or by root name.
TEST(AccessorImages, BareImageAndDump)
{
    fieldtest::TestField memory(fieldtest::twoRoots());
    ASSERT_TRUE(memory.built());
    const std::vector<u8> bare = fieldtest::exportRoot(*memory.field, "DevState", 0);
    const u8* found = nullptr;
    u32 length = 0;
    // Starts non-null, so the null check below proves that the call cleared it.
    const char* name = "x";
    ASSERT_EQ(DataAccessor::getExportData(&found, &length, &name, bare.data(), static_cast<u32>(bare.size()), 0), 0u);
    EXPECT_EQ(found, bare.data());
    EXPECT_EQ(length, bare.size());
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(DataAccessor::getExportData(&found, &length, &name, bare.data(), static_cast<u32>(bare.size()), 1),
              MMS::MMS_ERR_NOT_FOUND);
    // A bare image has no name to compare with, so the search returns it for any name.
    ASSERT_EQ(DataAccessor::searchExportData(&found, &length, bare.data(), static_cast<u32>(bare.size()), "Any"), 0u);
    EXPECT_EQ(found, bare.data());

    u32 dumpSize = 0;
    ASSERT_EQ(memory.field->getDumpSizeFast(&dumpSize), 0u);
    std::vector<u8> dump(dumpSize);
    u32 written = 0;
    ASSERT_FALSE(klib_failed(memory.field->getDumpFast(dump.data(), &written, dumpSize, 0, 0, 0)));
    ASSERT_EQ(DataAccessor::searchExportData(&found, &length, dump.data(), written, "DevState"), 0u);
    // The image inside the dump equals the single export byte for byte.
    EXPECT_EQ(std::vector<u8>(found, found + length), bare);
    ASSERT_EQ(DataAccessor::getExportData(&found, &length, &name, dump.data(), written, 0), 0u);
    // Reads exactly six characters and so does not depend on a closing zero behind the name.
    EXPECT_EQ(std::string(name, 6), "Backup");
    EXPECT_EQ(DataAccessor::searchExportData(&found, &length, dump.data(), written, "Other"), MMS::MMS_ERR_NOT_FOUND);
    // With one byte cut off, the second image no longer fits into the dump.
    EXPECT_EQ(DataAccessor::getExportData(&found, &length, &name, dump.data(), written - 1, 1), MMS::MMS_ERR_RANGE);

    KVariant value;
    const u32 state[2] = {0, 1};
    const u32 ch[2] = {0, 0};
    // Value access takes the dump directly: the root name first selects the image, then the
    // address is followed inside it.
    EXPECT_EQ(DataAccessor::getPrmFast(&value, dump.data(), written, "DevState", state, ch, 2), 0u);
    EXPECT_EQ(DataAccessor::getPrmFast(&value, dump.data(), written, "Other", state, ch, 2), MMS::MMS_ERR_NOT_FOUND);
}

// Both inputs give the same error, so a caller cannot tell a null pointer from a buffer that is no
// image by the status.
TEST(AccessorImages, ConvertEndianRefusesWhatIsNoImage)
{
    EXPECT_EQ(MMS::ExportDataAnalyzer::convertEndian(nullptr, 0), MMS::MMS_ERR_ARGUMENT);
    std::vector<u8> junk(100, 'M');
    EXPECT_EQ(MMS::ExportDataAnalyzer::convertEndian(junk.data(), 100), MMS::MMS_ERR_ARGUMENT);
}

} // namespace
