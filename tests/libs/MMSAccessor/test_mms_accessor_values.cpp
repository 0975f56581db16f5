// Values inside an export image equal the memory's own, element by element, and an independent
// python3 reader agrees; byte order turned twice gives the image back.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "AccessorTestSupport.h"
#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_DataAccessor.h"
#include "MMS/mms_ExportDataAnalyzer.h"
#include "MmsImageTool.h"

using accessortest::Element;

namespace {

// Fills a memory with repeatable random values and lists its elements once, so that each test can
// go through them and compare image and memory. Tests keep references and pointers into elements,
// which must therefore not change after SetUp.
struct RandomTop : ::testing::Test {
    RandomTop() : memory(fieldtest::RootTexts{{"Top", accessortest::topDefinition()}}) {}

    void SetUp() override
    {
        ASSERT_TRUE(memory.built());
        elements = accessortest::elementsOf(*memory.field, "Top", "Top");
        // Bits 3, Wide 1, In 5 * (5 + 3 * 6) = 115 and Names 2 make 121. The check proves that the
        // walk missed nothing and also keeps the modulo below from dividing by zero.
        ASSERT_EQ(elements.size(), 3u + 1u + 5u * (1 + 2 + 1 + 1 + 3u * (1 + 1 + 4)) + 2u);
        // A fixed seed gives the same values in each run, so a failure can be repeated.
        std::mt19937 random(20261213);
        // Random elements get random values inside their limits.
        for (int i = 0; i < 300; ++i) {
            // An element may be drawn several times, in which case the last value stays, and
            // others keep their defaults.
            const Element& e = elements[random() % elements.size()];
            ASSERT_FALSE(klib_failed(memory.field->setPrmFast(valueFor(e, random), "Top", e.addr.data(), e.ch.data(),
                                                              static_cast<u32>(e.addr.size()), 1, 0, 0, 1, nullptr)));
        }
    }

    // Picks a value the element can take unchanged, so that reading it back must give exactly the
    // same. Signed numbers need both bounds in the definition, unsigned ones and bits the maximum.
    static KVariant valueFor(const Element& e, std::mt19937& random)
    {
        switch (e.type) {
        case MMS::MMS_TYPE_STRING: {
            // A length of 0 to 8 leaves room for the closing zero in Label's 9 bytes. Empty texts
            // do occur; pythonText stands for them with "-", as an empty word would be lost when
            // the line is split.
            std::string text(random() % 9, 'a');
            for (char& c : text) {
                c = static_cast<char>('a' + random() % 26);
            }
            return KVariant(text.c_str(), 1023);
        }
        case MMS::MMS_TYPE_FLOAT:
            // Steps of 1/64 between -156.25 and 156.25 are exact in a float and need at most six
            // decimals (1/64 = 0.015625), so they survive the way through text. The cast to int
            // comes before the subtraction because the generator's result is unsigned and would
            // wrap.
            return KVariant(static_cast<float>(static_cast<int>(random() % 20001) - 10000) / 64.0f);
        case MMS::MMS_TYPE_UINT8:
        case MMS::MMS_TYPE_UINT16:
        case MMS::MMS_TYPE_UINT32:
        case MMS::MMS_TYPE_BIT: {
            const u32 high = e.maximum.toUInt32();
            // Widened to 64 bits before adding 1: with a maximum of 4294967295 a 32-bit sum would
            // wrap to 0 and the modulo would divide by zero. For a bit the maximum 1 gives % 2, so
            // 0 or 1.
            return KVariant(static_cast<unsigned>(random() % (static_cast<u64>(high) + 1)));
        }
        default: {
            const s64 low = e.minimum.toInt32();
            const s64 high = e.maximum.toInt32();
            // Both ends can be drawn. For Gain, high - low + 1 = 600 + 600 + 1 = 1201, the
            // remainder is 0 to 1200, and adding -600 gives -600 to 600. In 64 bits the span
            // cannot overflow.
            return KVariant(static_cast<int>(low + static_cast<s64>(random() % static_cast<u64>(high - low + 1))));
        }
        }
    }

    KVariant fieldValue(const Element& e)
    {
        KVariant value;
        // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and cannot stand in
        // a function that returns one.
        EXPECT_FALSE(klib_failed(memory.field->getPrmFast(&value, nullptr, "Top", e.addr.data(), e.ch.data(),
                                                          static_cast<u32>(e.addr.size()), 0, 0)));
        return value;
    }

    // Numbers are compared as doubles, which hold each 32-bit integer and each float exactly. No
    // tolerance is needed, and the two variants may be of different types.
    static void expectSame(const KVariant& image, const KVariant& field, const Element& e)
    {
        if (e.type == MMS::MMS_TYPE_STRING) {
            EXPECT_STREQ(image.toString(), field.toString()) << e.pythonKey << "[" << e.index << "]";
        } else {
            EXPECT_EQ(image.toDouble(), field.toDouble()) << e.pythonKey << "[" << e.index << "]";
        }
    }

    fieldtest::TestField memory;
    std::vector<Element> elements;
};

// Three readings of each element must agree: the accessor's, the memory's and the python3
// reader's. The last one shares no code with the other two, so a mistake common to export and
// accessor would still show.
TEST_F(RandomTop, AccessorAndPythonReaderAgreeWithTheMemory)
{
    std::vector<u8> image = fieldtest::exportRoot(*memory.field, "Top", 0);
    ASSERT_FALSE(image.empty());
    // The reader runs once for the whole image; the loop only looks up its answers.
    const mmstest::ImageFacts facts = mmstest::readImageWithPython(image);
    ASSERT_TRUE(facts.ok) << facts.error;
    for (const Element& e : elements) {
        KVariant inImage;
        ASSERT_EQ(MMS::DataAccessor::getPrmFast(&inImage, image.data(), static_cast<u32>(image.size()), "Top",
                                                e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size())),
                  0u)
            << e.pythonKey;
        const KVariant inField = fieldValue(e);
        expectSame(inImage, inField, e);

        std::istringstream words(facts.get(e.pythonKey));
        std::string word;
        // One key holds the values of all elements of a parameter, separated by blanks. For index
        // 2 the loop reads three words and leaves the third in word.
        for (u32 i = 0; i <= e.index; ++i) {
            words >> word;
        }
        // Floats are compared as numbers because two printers may write the same value with
        // different digits.
        if (e.type == MMS::MMS_TYPE_FLOAT) {
            EXPECT_EQ(std::stod(word), static_cast<double>(inField.toFloat())) << e.pythonKey;
        } else {
            EXPECT_EQ(word, accessortest::pythonText(inField, e.type)) << e.pythonKey << "[" << e.index << "]";
        }
    }
}

// Sixty elements are changed in the image only, then the image is imported. If a write or the
// import lost one of them, image and memory would differ afterwards.
TEST_F(RandomTop, WritesThroughTheAccessorImportBack)
{
    std::vector<u8> image = fieldtest::exportRoot(*memory.field, "Top", 0);
    std::mt19937 random(7);
    std::vector<std::pair<const Element*, KVariant>> written;
    for (int i = 0; i < 60; ++i) {
        const Element& e = elements[random() % elements.size()];
        const KVariant value = valueFor(e, random);
        ASSERT_EQ(MMS::DataAccessor::setPrmFast(value, image.data(), static_cast<u32>(image.size()), "Top",
                                                e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size()),
                                                MMS::SETTYPE_VALUE),
                  0u)
            << e.pythonKey;
        written.emplace_back(&e, value);
    }
    ASSERT_EQ(memory.field->importData(image.data(), static_cast<u32>(image.size()), nullptr, 0, "Top", nullptr, 0,
                                       nullptr, 0, 1, 0, 0, 1, nullptr),
              0u);
    // Goes through all elements and not just the written ones, so damage to a neighbour during the
    // import is found too.
    for (const Element& e : elements) {
        KVariant inImage;
        EXPECT_EQ(MMS::DataAccessor::getPrmFast(&inImage, image.data(), static_cast<u32>(image.size()), "Top",
                                                e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size())),
                  MMS::MMS_OK);
        expectSame(inImage, fieldValue(e), e);
    }
}

// Converts an image of the other byte order in place, compares it with the host's, and converts it
// again.
TEST_F(RandomTop, ForeignOrderImageReadsAfterConversionAndConvertsBack)
{
    const std::vector<u8> host = fieldtest::exportRoot(*memory.field, "Top", 0);
    std::vector<u8> big = fieldtest::exportRoot(*memory.field, "Top", 2);
    std::vector<u8> little = fieldtest::exportRoot(*memory.field, "Top", 1);
    // A reference, so the conversions below work on the chosen image itself. On a little-endian
    // host this is the big-endian export. The copy in original has to be taken before the first
    // conversion.
    std::vector<u8>& foreign = MMS::CommonFunction::isBigEndian() != 0 ? little : big;
    const std::vector<u8> original = foreign;
    // Tags are read in either order, so attributes work before any conversion.
    u32 size = 0;
    const u32 in[1] = {2};
    ASSERT_EQ(
        MMS::DataAccessor::getNodeArraySizeFast(&size, foreign.data(), static_cast<u32>(foreign.size()), "Top", in, 1),
        0u);
    EXPECT_EQ(size, 5u);
    // The call is not told a direction: it turns whatever order it finds, so the second call below
    // undoes this one.
    ASSERT_EQ(MMS::ExportDataAnalyzer::convertEndian(foreign.data(), static_cast<u32>(foreign.size())), 0u);
    for (const Element& e : elements) {
        KVariant a, b;
        EXPECT_EQ(MMS::DataAccessor::getPrmFast(&a, foreign.data(), static_cast<u32>(foreign.size()), "Top",
                                                e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size())),
                  MMS::MMS_OK);
        EXPECT_EQ(MMS::DataAccessor::getPrmFast(&b, host.data(), static_cast<u32>(host.size()), "Top", e.addr.data(),
                                                e.ch.data(), static_cast<u32>(e.addr.size())),
                  MMS::MMS_OK);
        expectSame(a, b, e);
    }
    ASSERT_EQ(MMS::ExportDataAnalyzer::convertEndian(foreign.data(), static_cast<u32>(foreign.size())), 0u);
    EXPECT_EQ(foreign, original);
}

// A range names its first and last element for each level, both included: {0, 0} to {4, 0} is Gain
// in all five elements of In.
TEST_F(RandomTop, RangesOfElements)
{
    std::vector<u8> image = fieldtest::exportRoot(*memory.field, "Top", 0);
    const u32 image32 = static_cast<u32>(image.size());
    // Five places for five elements. Gain is stored as int16_t and is widened to the array's
    // 32-bit type on reading.
    KVariantArray values(KVARIANT_TYPE_INT32, 4, 5);
    const u32 from[2] = {0, 0};
    const u32 to[2] = {4, 0};
    ASSERT_EQ(MMS::DataAccessor::getPrmArray(&values, image.data(), image32, "Top", "In/Gain", 7, from, to, 2), 0u);
    const u32 addr[2] = {2, 0};
    for (u32 c = 0; c < 5; ++c) {
        KVariant value, single;
        EXPECT_EQ(KVARIANT_SUCCESS, values.getValue(&value, c));
        const u32 ch[2] = {c, 0};
        EXPECT_EQ(MMS::DataAccessor::getPrmFast(&single, image.data(), image32, "Top", addr, ch, 2), MMS::MMS_OK);
        EXPECT_EQ(value.toInt32(), single.toInt32());
    }
    KVariantArray one(KVARIANT_TYPE_INT32, 4, 1);
    EXPECT_EQ(KVARIANT_SUCCESS, one.setValue(0, KVariant(-5)));
    // With the repeat flag at 1 the single value serves the whole range, so the last element also
    // becomes -5.
    ASSERT_EQ(
        MMS::DataAccessor::setPrmArrayFast(one, image.data(), image32, "Top", addr, from, to, 2, 1, MMS::SETTYPE_VALUE),
        0u);
    KVariant value;
    const u32 last[2] = {4, 0};
    EXPECT_EQ(MMS::DataAccessor::getPrmFast(&value, image.data(), image32, "Top", addr, last, 2), MMS::MMS_OK);
    EXPECT_EQ(value.toInt32(), -5);
    // No repeat: the second element has no value to take.
    EXPECT_EQ(
        MMS::DataAccessor::setPrmArrayFast(one, image.data(), image32, "Top", addr, from, to, 2, 0, MMS::SETTYPE_VALUE),
        MMS::MMS_ERR_RANGE);
    // Too small an array for the range.
    KVariantArray two(KVARIANT_TYPE_INT32, 4, 2);
    EXPECT_EQ(MMS::DataAccessor::getPrmArrayFast(&two, image.data(), image32, "Top", addr, from, to, 2),
              MMS::MMS_ERR_RANGE);
    // A range without levels is the one element itself: the root's, masked once.
    std::vector<u8> mask = image;
    // Works on a copy, since the mask overwrites all values of the root.
    ASSERT_EQ(MMS::DataAccessor::setPrmArrayFast(one, mask.data(), image32, "Top", nullptr, nullptr, nullptr, 0, 1,
                                                 MMS::SETTYPE_MASK),
              0u);
    u8* data = nullptr;
    MMS::T_COLLECTION_TAG rootTag;
    ASSERT_EQ(MMS::DataAccessor::getPrmArea(&data, &rootTag, mask.data(), image32, "Top"), 0u);
    // The fill covers the root's complete data block, its sub-collections included.
    EXPECT_EQ(std::vector<u8>(data, data + rootTag.dataSize), std::vector<u8>(rootTag.dataSize, 0xFF));
}

} // namespace
