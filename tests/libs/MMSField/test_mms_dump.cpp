// Dumps of a whole memory: writing, reading back root by root, and damaged dumps.
#include <gtest/gtest.h>

#include <cstring>

#include "FieldTestSupport.h"
#include "MMS/mms_DumpHeaderInfo.h"

using namespace fieldtest;

namespace {

// Puts the bytes together by shifts, so the result does not depend on the host. For 02 00 00 00
// with big false, i = 3 reads the byte at + 0 with shift 0 and gives 2; with big true the same
// bytes give 0x02000000.
u32 readU32(const std::vector<u8>& bytes, size_t at, bool big)
{
    u32 v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<u32>(bytes[at + (big ? i : 3 - i)]) << (8 * (3 - i));
    }
    return v;
}

// Low byte first, so this fits dumps written with byte order 0 on a little-endian host, not those
// of order 2.
void writeU32(std::vector<u8>& bytes, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<u8>(v >> (8 * i)); // little-endian host order
    }
}

class DumpTest : public ::testing::Test {
protected:
    // The source gets values that differ from the defaults, -5 against 0, "Kick" against "Ch" and
    // 2 against 0, while the target keeps the defaults, so a read shows whether a root was
    // applied. Subscriber 1 is entered in the target before the tests count events.
    void SetUp() override
    {
        ASSERT_TRUE(source.built());
        ASSERT_TRUE(target.built());
        ASSERT_EQ(target.field->subscribe(0, 1, 1, false), 0u);
        setText(*source.field, "Backup", "InCh/HAGain", {3, 0}, KVariant(-5));
        setText(*source.field, "Backup", "InCh/Label", {1, 0}, KVariant("Kick", 16));
        setText(*source.field, "DevState", "devstate/ConnectionState", {0, 0}, KVariant(2u));
    }

    std::vector<u8> dump(u8 byteOrder = 0)
    {
        u32 size = 0;
        // The buffer has exactly the announced size, and the dump must fill it to the last byte.
        EXPECT_EQ(source.field->getDumpSizeFast(&size), 0u);
        std::vector<u8> bytes(size);
        u32 written = 0;
        EXPECT_FALSE(klib_failed(source.field->getDumpFast(bytes.data(), &written, size, 0, byteOrder, 0)));
        EXPECT_EQ(written, size);
        return bytes;
    }

    void expectSourceValuesIn(MMS::IField& field)
    {
        EXPECT_EQ(getText(field, "Backup", "InCh/HAGain", {3, 0}).toInt32(), -5);
        EXPECT_STREQ(getText(field, "Backup", "InCh/Label", {1, 0}).toString(), "Kick");
    }

    TestField source{twoRoots()};
    TestField target{twoRoots()};
};

TEST_F(DumpTest, SizeIsTheHeadersPlusEveryWholeImage)
{
    u32 backup = 0, devState = 0, size = 0;
    ASSERT_EQ(source.field->getExportDataSize(&backup, "Backup", nullptr, 0, 1), 0u);
    ASSERT_EQ(source.field->getExportDataSize(&devState, "DevState", nullptr, 0, 1), 0u);
    ASSERT_EQ(source.field->getDumpSizeFast(&size), 0u);
    // 48 bytes of field header, then 32 bytes of root header before each image. Images of 400 and
    // 300 bytes would make 48 + 432 + 332 = 812.
    EXPECT_EQ(size, 48 + (backup + 32) + (devState + 32));
    EXPECT_EQ(source.field->getDumpSizeFast(nullptr), MMS::MMS_ERR_ARGUMENT);

    FieldPtr empty(new MMS::Field(nullptr, nullptr, nullptr, nullptr, nullptr));
    // With no roots the size is 0, not the 48 of a bare field header.
    EXPECT_EQ(empty->getDumpSizeFast(&size), 0u);
    EXPECT_EQ(size, 0u);
}

TEST_F(DumpTest, TwoRootsReadBackRootByRoot)
{
    std::vector<u8> bytes = dump();
    ASSERT_EQ(std::memcmp(bytes.data(), "MDF", 3), 0);
    EXPECT_EQ(bytes[3], 48);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "LIT", 4), 0);
    EXPECT_EQ(readU32(bytes, 44, false), 2u);
    for (const char* root : {"Backup", "DevState"}) {
        const u8* record = nullptr;
        MMS::T_DUMP_ROOT_HEADER header;
        ASSERT_EQ(MMS::DumpHeaderInfo::searchRootHeader(&record, &header, bytes.data(), static_cast<u32>(bytes.size()),
                                                        0, root, MMS::MMS_DUMP_MODE_FROM_HEADER),
                  0u);
        // The search gives the start of the root header; the image follows headerLength bytes
        // later. It is copied out so the import works on a buffer of its own.
        std::vector<u8> image(record + header.headerLength, record + header.headerLength + header.imageLength);
        EXPECT_EQ(target.field->importData(image.data(), static_cast<u32>(image.size()), nullptr, 0, root, nullptr, 0,
                                           nullptr, 0, 2, 0, 0, 1, nullptr),
                  0u);
    }
    expectSourceValuesIn(*target.field);
    EXPECT_EQ(getText(*target.field, "DevState", "devstate/ConnectionState", {0, 0}).toUInt32(), 2u);
}

TEST_F(DumpTest, ApplyingADumpImportsEveryRootAndFiresPerRoot)
{
    std::vector<u8> bytes = dump();
    target.trigger.clear();
    EXPECT_EQ(target.field->setDumpFast(bytes.data(), static_cast<u32>(bytes.size()), nullptr, 0, 2, 0, 0, 1, nullptr),
              0u);
    expectSourceValuesIn(*target.field);
    // One event for every root that changed, not one per value: three values differ in two roots.
    EXPECT_EQ(target.trigger.count(), 2u);
    // Applied again: nothing changes, no event.
    bytes = dump();
    target.trigger.clear();
    EXPECT_EQ(target.field->setDumpUsingMuchMemoryFast(bytes.data(), static_cast<u32>(bytes.size()), nullptr, 0, 2, 0,
                                                       0, 1, nullptr),
              0u);
    EXPECT_EQ(target.trigger.count(), 0u);
}

TEST_F(DumpTest, BigEndianDumpReadsBackOnThisHost)
{
    std::vector<u8> bytes = dump(2);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "BIG", 4), 0);
    EXPECT_EQ(readU32(bytes, 44, true), 2u);
    // The image length stands 28 bytes into the root header, which starts right after the field
    // header, and it is stored in the dump's order too.
    const u32 firstImage = readU32(bytes, 48 + 28, true);
    EXPECT_EQ(std::memcmp(bytes.data() + 48 + 32 + 4, "BIG", 4), 0); // the image's own marker
    MMS::T_DUMP_FIELD_HEADER header;
    u8 mode = 0;
    ASSERT_EQ(MMS::DumpHeaderInfo::readFieldHeader(&header, &mode, bytes.data(), static_cast<u32>(bytes.size())), 0u);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(header.rootCount, 2u);
    MMS::T_DUMP_ROOT_HEADER root;
    ASSERT_EQ(MMS::DumpHeaderInfo::readRootHeader(&root, bytes.data() + 48, 32, mode), 0u);
    EXPECT_EQ(root.imageLength, firstImage);
    EXPECT_EQ(target.field->setDumpFast(bytes.data(), static_cast<u32>(bytes.size()), nullptr, 0, 2, 0, 0, 1, nullptr),
              0u);
    expectSourceValuesIn(*target.field);
}

TEST_F(DumpTest, ABufferForOneRecordWritesOneRoot)
{
    u32 backup = 0;
    ASSERT_EQ(source.field->getExportDataSize(&backup, "Backup", nullptr, 0, 1), 0u);
    // After the first record 31 bytes are left, one fewer than a root header needs, so the dump
    // ends there and counts one root.
    const u32 size = 48 + 32 + backup + 31; // no room for the second root header
    std::vector<u8> bytes(size);
    u32 written = 0;
    EXPECT_FALSE(klib_failed(source.field->getDumpFast(bytes.data(), &written, size, 0, 1, 0)));
    EXPECT_EQ(written, 48 + 32 + backup);
    EXPECT_EQ(readU32(bytes, 44, false), 1u);
    // Room for the header but not the image: the export's failure.
    std::vector<u8> more(size + 1);
    // With one byte more the second root header fits and 0 bytes are left for its image; that is a
    // failure, not a shorter dump.
    EXPECT_EQ(source.field->getDumpFast(more.data(), &written, size + 1, 0, 1, 0), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(source.field->getDumpFast(more.data(), &written, 47, 0, 1, 0), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(source.field->getDumpFast(more.data(), &written, size, 0, 3, 0), MMS::MMS_ERR_ARGUMENT);
}

TEST_F(DumpTest, ARootTheMemoryLacksIsPassedOver)
{
    std::vector<u8> bytes = dump();
    TestField other(RootTexts{{"Backup", backupDefinition()}});
    ASSERT_TRUE(other.built());
    // The "DevState" record has no root to go to; it is skipped and the status is still 0.
    EXPECT_EQ(other.field->setDumpFast(bytes.data(), static_cast<u32>(bytes.size()), nullptr, 0, 2, 0, 0, 0, nullptr),
              0u);
    expectSourceValuesIn(*other.field);
}

TEST_F(DumpTest, AFilterDumpProtectsItsMarkedBytes)
{
    std::vector<u8> bytes = dump();
    // A filter dump of the same memory whose masks are all set for "Backup": nothing there may change.
    std::vector<u8> filter = dump();
    const u32 image = readU32(filter, 48 + 28, false);
    const u8* imageStart = filter.data() + 48 + 32;
    // Inside an image the lengths of the tags and of the data stand at bytes 80 and 84, and the
    // tags start at byte 88. The mask to be filled is the data part, from 88 + tags on; the
    // assertion checks that the parts add up.
    const u32 tags = readU32(filter, 48 + 32 + 80, false);
    const u32 data = readU32(filter, 48 + 32 + 84, false);
    ASSERT_EQ(88 + tags + data, image);
    std::memset(const_cast<u8*>(imageStart) + 88 + tags, 0xFF, data);
    // ... and clear for "DevState": everything there may change.
    const size_t second = 48 + 32 + image + 32;
    const u32 secondTags = readU32(filter, second + 80, false);
    const u32 secondData = readU32(filter, second + 84, false);
    std::memset(filter.data() + second + 88 + secondTags, 0, secondData);
    EXPECT_EQ(target.field->setDumpFast(bytes.data(), static_cast<u32>(bytes.size()), filter.data(),
                                        static_cast<u32>(filter.size()), 2, 0, 0, 1, nullptr),
              0u);
    EXPECT_EQ(getText(*target.field, "Backup", "InCh/HAGain", {3, 0}).toInt32(), 0);
    EXPECT_EQ(getText(*target.field, "DevState", "devstate/ConnectionState", {0, 0}).toUInt32(), 2u);
    // A filter pointer with length 0 is refused; leaving the filter out takes a null pointer and
    // 0.
    EXPECT_EQ(
        target.field->setDumpFast(bytes.data(), static_cast<u32>(bytes.size()), filter.data(), 0, 2, 0, 0, 1, nullptr),
        MMS::MMS_ERR_ARGUMENT);
}

// Damaged dumps: the damaged root is refused with a status, the other root stays as it was.
struct Damage {
    const char* name;
    // Changes the dump; returns the length to apply.
    u32 (*apply)(std::vector<u8>& bytes);
    u32 expected;
    bool backupImported;   // the first record is whole
    bool devStateImported; // the second record is whole
};

void PrintTo(const Damage& d, std::ostream* os)
{
    *os << d.name;
}

// Reads the first image's length from the dump, so a row must call it before changing that length.
u32 secondRecord(const std::vector<u8>& bytes)
{
    return 48 + 32 + readU32(bytes, 48 + 28, false);
}

// In these rows a wrong length ends the walk, because the next record is found through it; what
// came before stays applied. A wrong image with sound lengths costs that root alone, and the walk
// goes on. The status is an error in both cases.
const Damage kDamages[] = {
    {"CutInsideSecondImage", [](std::vector<u8>& b) { return static_cast<u32>(b.size() - 10); }, MMS::MMS_ERR_ARGUMENT,
     true, false},
    {"CutInsideSecondHeader", [](std::vector<u8>& b) { return secondRecord(b) + 20; }, MMS::MMS_ERR_ARGUMENT, true,
     false},
    {"CutInsideFirstImage",
     [](std::vector<u8>& b) {
         return static_cast<u32>(48 + 32 + 40);
         (void)b;
     },
     MMS::MMS_ERR_ARGUMENT, false, false},
    {"CutInsideFieldHeader", [](std::vector<u8>&) { return 40u; }, MMS::MMS_ERR_ARGUMENT, false, false},
    {"HugeFirstImageLength",
     [](std::vector<u8>& b) {
         // 48 + 32 + 0xFFFFFFF0 is 64 in 32-bit arithmetic, which would lie inside the dump, so a
         // plain sum of offsets could not tell that this length is too large.
         writeU32(b, 48 + 28, 0xFFFFFFF0u);
         return static_cast<u32>(b.size());
     },
     MMS::MMS_ERR_ARGUMENT, false, false},
    {"HugeSecondImageLength",
     [](std::vector<u8>& b) {
         writeU32(b, secondRecord(b) + 28, 0x7FFFFFFFu);
         return static_cast<u32>(b.size());
     },
     MMS::MMS_ERR_ARGUMENT, true, false},
    {"ZeroRootHeaderLength",
     [](std::vector<u8>& b) {
         b[secondRecord(b) + 3] = 0;
         return static_cast<u32>(b.size());
     },
     MMS::MMS_ERR_ARGUMENT, true, false},
    {"HugeRootCount",
     [](std::vector<u8>& b) {
         // Both records are there and are applied; the error comes because the count promises more
         // than the dump holds.
         writeU32(b, 44, 0xFFFFFFFFu);
         return static_cast<u32>(b.size());
     },
     MMS::MMS_ERR_ARGUMENT, true, true},
    {"DamagedFirstImageMagic",
     [](std::vector<u8>& b) {
         b[48 + 32] = 'X';
         return static_cast<u32>(b.size());
     },
     MMS::MMS_ERR_ARGUMENT, false, true},
    {"WrongFieldMarker",
     [](std::vector<u8>& b) {
         // Turns "LIT" into "LOT". Without a known byte order the lengths can't be read, so no
         // root is applied.
         b[5] = 'O';
         return static_cast<u32>(b.size());
     },
     MMS::MMS_ERR_ARGUMENT, false, false},
};

// DumpTest already is a ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second base of that kind.
class DamagedDumpTest : public DumpTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDumpTest, RefusesTheDamagedRootOnly)
{
    const Damage& damage = GetParam();
    std::vector<u8> bytes = dump();
    const u32 length = damage.apply(bytes);
    // For the cut rows the buffer keeps its full size and the shorter length alone marks the end.
    EXPECT_EQ(target.field->setDumpFast(bytes.data(), length, nullptr, 0, 2, 0, 0, 1, nullptr), damage.expected);
    EXPECT_EQ(getText(*target.field, "Backup", "InCh/HAGain", {3, 0}).toInt32(), damage.backupImported ? -5 : 0);
    EXPECT_STREQ(getText(*target.field, "Backup", "InCh/Label", {1, 0}).toString(),
                 damage.backupImported ? "Kick" : "Ch");
    EXPECT_EQ(getText(*target.field, "DevState", "devstate/ConnectionState", {0, 0}).toUInt32(),
              damage.devStateImported ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Dumps, DamagedDumpTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(DumpTest, ArgumentsAndStates)
{
    std::vector<u8> bytes = dump();
    EXPECT_EQ(target.field->setDumpFast(nullptr, 10, nullptr, 0, 2, 0, 0, 1, nullptr), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(target.field->setDumpFast(bytes.data(), 0, nullptr, 0, 2, 0, 0, 1, nullptr), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(target.field->setDumpUsingMuchMemoryFast(nullptr, 0, nullptr, 0, 2, 0, 0, 1, nullptr),
              MMS::MMS_ERR_ARGUMENT);
    // A dump of no roots applies nothing.
    std::vector<u8> header(bytes.begin(), bytes.begin() + 48);
    writeU32(header, 44, 0);
    EXPECT_EQ(target.field->setDumpFast(header.data(), 48, nullptr, 0, 2, 0, 0, 1, nullptr), 0u);
    // From here the target is building and is not finished again, so checks that need a ready
    // memory belong above this line.
    ASSERT_EQ(target.field->startBuild(), 0u);
    u32 size = 0;
    EXPECT_EQ(target.field->getDumpSizeFast(&size), MMS::MMS_ERR_STATE);
    EXPECT_EQ(target.field->setDumpFast(bytes.data(), static_cast<u32>(bytes.size()), nullptr, 0, 2, 0, 0, 1, nullptr),
              MMS::MMS_ERR_STATE);
}

} // namespace
