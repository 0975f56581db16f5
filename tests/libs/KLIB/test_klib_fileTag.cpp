// Tag images: writing, searching, data transfer, and the bounds of damaged images.
#include "KLIB/klib_fileTag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The search has two ways to come back empty: kEndReached when it met the closing record,
// kNotFound when it ran up to the end address without meeting one.
const u32 kNotFound = KLIB_FILETAG_E_NOT_FOUND;
const u32 kEndReached = KLIB_FILETAG_E_END;
const u32 kRefused = KLIB_E_ARGUMENT;

// An image in a heap block of exactly its size (so AddressSanitizer sees any read past it),
// built record by record.
class TagImage {
public:
    // The parentheses after new u8[capacity] zero the block, so bytes that no record covers read
    // as 0. next_ is initialised from bytes_, which works because bytes_ is declared before it.
    explicit TagImage(size_t capacity) : bytes_(new u8[capacity]()), capacity_(capacity), next_(bytes_.get()) {}

    u8* begin() { return bytes_.get(); }
    u8* end() { return bytes_.get() + capacity_; }
    u8* next() { return next_; }

    // Appends a header at next_, then the raw data bytes behind it, and returns where the data
    // starts. count and size go into the header as given and are not compared with data.size(), so
    // a test can describe more data than it stores. Nothing is checked against capacity_ either:
    // the caller must choose an image large enough for its records.
    u8* add(const char* name, u32 a, u32 b, u32 count, u32 size, const std::vector<u8>& data = {})
    {
        T_KLIB_FILETAG record;
        EXPECT_EQ(KLIB_OK, klib_fileTagMake(&record, name, a, b, count, size));
        // next_ is both the place to write and the output. The call moves it past the header, so
        // afterwards it marks the start of the record's data.
        EXPECT_EQ(KLIB_OK, klib_fileTagWrite(&next_, next_, &record));
        u8* dataStart = next_;
        if (!data.empty()) {
            std::memcpy(next_, data.data(), data.size());
            next_ += data.size();
        }
        return dataStart;
    }

    // A null record makes klib_fileTagWrite store the closing record.
    void addEnd() { EXPECT_EQ(KLIB_OK, klib_fileTagWrite(&next_, next_, nullptr)); }

private:
    std::unique_ptr<u8[]> bytes_;
    size_t capacity_;
    u8* next_;
};

// Reads a stored word independently of the host's byte order: 01 02 03 04 gives 0x01020304. p[0]
// is widened to u32 first, because a u8 promotes to int and a byte of 0x80 or more shifted by 24
// would not fit there.
u32 bigEndianAt(const u8* p)
{
    return static_cast<u32>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

} // namespace

TEST(KlibFileTag, MakeCutsTheNameAndKeepsHostOrder)
{
    T_KLIB_FILETAG record;
    // Filling with 0xAA makes a field or a terminator that klib_fileTagMake fails to set show up.
    std::memset(&record, 0xAA, sizeof record);
    EXPECT_EQ(KLIB_OK, klib_fileTagMake(&record, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 2, 3, 4));
    // The name field has 24 bytes, so 23 letters (A to W) and the terminator remain of the 26.
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVW", record.name);
    EXPECT_EQ(1u, record.wordA);
    EXPECT_EQ(2u, record.wordB);
    EXPECT_EQ(3u, record.count);
    EXPECT_EQ(4u, record.size);
    // The record still holds the long name here, so the loop below proves that a short name clears
    // the whole rest of the field and not just the byte after it.
    EXPECT_EQ(KLIB_OK, klib_fileTagMake(&record, "A", 0, 0, 0, 0));
    for (size_t i = 1; i < sizeof record.name; ++i) {
        EXPECT_EQ(0, record.name[i]);
    }
    EXPECT_EQ(kRefused, klib_fileTagMake(nullptr, "A", 0, 0, 0, 0));
    EXPECT_EQ(kRefused, klib_fileTagMake(&record, nullptr, 0, 0, 0, 0));
}

TEST(KlibFileTag, WriteAlignsZeroFillsAndStoresBigEndian)
{
    // The alignment makes buffer + 1 surely misaligned, so the header has to move up to buffer +
    // 4.
    alignas(4) u8 buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    T_KLIB_FILETAG record;
    ASSERT_EQ(KLIB_OK, klib_fileTagMake(&record, "A", 0x01020304, 0x05060708, 3, 2));
    u8* next = nullptr;
    ASSERT_EQ(KLIB_OK, klib_fileTagWrite(&next, buffer + 1, &record));
    // Three alignment bytes, then a 40-byte header: the 24-byte name at offset 4 and four words of
    // 4 bytes at 28, 32, 36 and 40. It ends at 44, where the 0xEE fill must still stand.
    EXPECT_EQ(buffer + 4 + 40, next);
    EXPECT_EQ(0xEE, buffer[0]);
    EXPECT_EQ(0, buffer[1] | buffer[2] | buffer[3]);
    EXPECT_EQ('A', buffer[4]);
    for (int i = 5; i < 28; ++i) {
        EXPECT_EQ(0, buffer[i]) << i;
    }
    EXPECT_EQ(0x01020304u, bigEndianAt(buffer + 28));
    EXPECT_EQ(0x05060708u, bigEndianAt(buffer + 32));
    EXPECT_EQ(3u, bigEndianAt(buffer + 36));
    EXPECT_EQ(2u, bigEndianAt(buffer + 40));
    EXPECT_EQ(0xEE, buffer[44]);
}

// The name must be checked before the first store. Neither alignment bytes nor part of a header
// may appear in the buffer, and the output pointer stays as it was.
TEST(KlibFileTag, WriteRefusesUnterminatedNameAndWritesNothing)
{
    u8 buffer[48];
    std::memset(buffer, 0xEE, sizeof buffer);
    T_KLIB_FILETAG record;
    // Fills just the 24 name bytes, leaving no terminator inside the field.
    std::memset(&record, 'x', sizeof record.name);
    u8* next = nullptr;
    EXPECT_EQ(kRefused, klib_fileTagWrite(&next, buffer + 1, &record));
    EXPECT_EQ(nullptr, next);
    for (u8 b : buffer) {
        EXPECT_EQ(0xEE, b);
    }
    EXPECT_EQ(kRefused, klib_fileTagWrite(&next, nullptr, nullptr));
}

// The writer and the search must round addresses in the same way, or the search would look for a
// header where none was written. The first record starts off a misaligned address, and its data
// length of 6 misaligns the second one too.
TEST(KlibFileTag, MisalignedRecordAndTheNextOne)
{
    TagImage image(256);
    u8* start = image.begin() + 1;
    T_KLIB_FILETAG record;
    ASSERT_EQ(KLIB_OK, klib_fileTagMake(&record, "A", 7, 8, 3, 2));
    u8* next = nullptr;
    ASSERT_EQ(KLIB_OK, klib_fileTagWrite(&next, start, &record));
    // The heap block is aligned, so start is one byte past a 4-byte boundary and the header lands
    // 3 bytes further on.
    u8* recordA = start + 3;
    EXPECT_EQ(recordA + 40, next);
    // klib_fileTagWrite stores headers only, so the 3 x 2 data bytes are placed by hand and
    // skipped in the next call.
    std::memcpy(next, "\x11\x22\x33\x44\x55\x66", 6);
    ASSERT_EQ(KLIB_OK, klib_fileTagMake(&record, "B", 9, 10, 1, 4));
    ASSERT_EQ(KLIB_OK, klib_fileTagWrite(&next, next + 6, &record));
    // 6 data bytes round up to 8, so B's header begins at recordA + 48 and its data at recordA +
    // 88.
    EXPECT_EQ(recordA + 40 + 8 + 40, next);
    ASSERT_EQ(KLIB_OK, klib_fileTagWrite(&next, next + 4, nullptr));

    u8* data = nullptr;
    T_KLIB_FILETAG found;
    // The search is given the unrounded start and must find the aligned header by itself.
    ASSERT_EQ(KLIB_OK, klib_fileTagFind(&data, start, image.end(), "A", &found));
    EXPECT_EQ(recordA + 40, data);
    EXPECT_EQ(7u, found.wordA);
    EXPECT_EQ(3u, found.count);
    ASSERT_EQ(KLIB_OK, klib_fileTagFind(&data, start, image.end(), "B", &found));
    EXPECT_EQ(recordA + 40 + 8 + 40, data);
    EXPECT_EQ(9u, found.wordA);
    EXPECT_EQ(10u, found.wordB);
    EXPECT_EQ(1u, found.count);
    EXPECT_EQ(4u, found.size);
}

TEST(KlibFileTag, SearchStopsAtTheEndRecord)
{
    TagImage image(200);
    image.add("ONE", 1, 0, 2, 4, std::vector<u8>(8, 1));
    image.addEnd();
    image.add("AFTER", 0, 0, 0, 0);
    u8* data = nullptr;
    // The closing record gives the same status to a name that is nowhere in the image, to one
    // stored behind it and to its own name.
    EXPECT_EQ(kEndReached, klib_fileTagFind(&data, image.begin(), image.end(), "MISSING", nullptr));
    EXPECT_EQ(kEndReached, klib_fileTagFind(&data, image.begin(), image.end(), "AFTER", nullptr));
    EXPECT_EQ(kEndReached, klib_fileTagFind(&data, image.begin(), image.end(), "END TAG", nullptr));
    // Both outputs may be null, which turns the search into a plain test for presence.
    EXPECT_EQ(KLIB_OK, klib_fileTagFind(nullptr, image.begin(), image.end(), "ONE", nullptr));
}

// An "END TAG" record with elements is an ordinary record.
TEST(KlibFileTag, EndTagNameWithElementsIsAnOrdinaryRecord)
{
    TagImage image(200);
    image.add("END TAG", 5, 0, 1, 4, {1, 2, 3, 4});
    image.addEnd();
    T_KLIB_FILETAG found;
    EXPECT_EQ(KLIB_OK, klib_fileTagFind(nullptr, image.begin(), image.end(), "END TAG", &found));
    EXPECT_EQ(5u, found.wordA);
}

TEST(KlibFileTag, NotFoundBeforeTheEndAddress)
{
    // Exactly two records, 40 + 8 + 40 bytes, and no closing record, so the end address is what
    // stops the search.
    TagImage image(40 + 8 + 40);
    image.add("ONE", 0, 0, 2, 4, std::vector<u8>(8, 0));
    image.add("TWO", 0, 0, 0, 0);
    u8* data = nullptr;
    EXPECT_EQ(kNotFound, klib_fileTagFind(&data, image.begin(), image.end(), "THREE", nullptr));
    // An empty range and a reversed one hold no records, and they are reported as not found. Null
    // addresses and a null name are refused instead, further down.
    EXPECT_EQ(kNotFound, klib_fileTagFind(&data, image.end(), image.end(), "ONE", nullptr));
    EXPECT_EQ(kNotFound, klib_fileTagFind(&data, image.end(), image.begin(), "ONE", nullptr));
    // The end cuts the second header: it is never read.
    EXPECT_EQ(kNotFound, klib_fileTagFind(&data, image.begin(), image.end() - 1, "TWO", nullptr));
    EXPECT_EQ(KLIB_OK, klib_fileTagFind(&data, image.begin(), image.end(), "TWO", nullptr));
    EXPECT_EQ(kRefused, klib_fileTagFind(&data, nullptr, image.end(), "ONE", nullptr));
    EXPECT_EQ(kRefused, klib_fileTagFind(&data, image.begin(), nullptr, "ONE", nullptr));
    EXPECT_EQ(kRefused, klib_fileTagFind(&data, image.begin(), image.end(), nullptr, nullptr));
}

// Images whose header is shorter than 40 bytes at the end are never read past their end.
TEST(KlibFileTag, ShortImagesAreNotRead)
{
    for (size_t size = 1; size < 40; ++size) {
        TagImage image(size);
        // sizeof "NAME" with its terminator is 5. From size 5 on the stored name matches
        // completely, so the missing rest of the 40-byte header is the sole reason not to find it.
        std::memcpy(image.begin(), "NAME", size < 5 ? size : 5);
        EXPECT_EQ(kNotFound, klib_fileTagFind(nullptr, image.begin(), image.end(), "NAME", nullptr)) << size;
    }
}

// A count x size that wraps in 32 bits must not make the search land on a forged record.
TEST(KlibFileTag, StepIsComputedIn64Bits)
{
    TagImage image(200);
    // 0x40000000 x 4 is 2 to the 32nd, which is 0 in 32 bits. A wrapped step would treat BIG as
    // having no data and land exactly on FORGED. The true step leaves the image, so the result is
    // kNotFound and not kEndReached, although a closing record follows.
    image.add("BIG", 0, 0, 0x40000000, 4);
    image.add("FORGED", 0, 0, 0, 0);
    image.addEnd();
    EXPECT_EQ(kNotFound, klib_fileTagFind(nullptr, image.begin(), image.end(), "FORGED", nullptr));

    TagImage huge(200);
    // The largest product is 0xFFFFFFFE00000001. It fits in 64 bits, while its low 32 bits are
    // just 1.
    huge.add("HUGE", 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    huge.add("FORGED", 0, 0, 0, 0);
    EXPECT_EQ(kNotFound, klib_fileTagFind(nullptr, huge.begin(), huge.end(), "FORGED", nullptr));
}

TEST(KlibFileTag, FindDataCopiesAnElementOrTheWholeData)
{
    TagImage image(200);
    // Three elements of 2 bytes: {1, 2}, {3, 4} and {5, 6}. The last two zeros are padding up to a
    // multiple of 4 and do not belong to the data.
    image.add("WORDS", 0, 0, 3, 2, {1, 2, 3, 4, 5, 6, 0, 0});
    image.addEnd();
    u8 out[8];

    // Clearing out before each copy lets the comparison include one byte more than expected, which
    // must still be 0.
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(KLIB_OK, klib_fileTagFindData(image.begin(), image.end(), "WORDS", 1, out, sizeof out));
    EXPECT_EQ(0, std::memcmp(out, "\x03\x04\x00", 3));

    std::memset(out, 0, sizeof out);
    // An index equal to count, or above it, selects the whole data: 3 x 2 = 6 bytes, without the
    // padding.
    EXPECT_EQ(KLIB_OK, klib_fileTagFindData(image.begin(), image.end(), "WORDS", 3, out, sizeof out));
    EXPECT_EQ(0, std::memcmp(out, "\x01\x02\x03\x04\x05\x06\x00", 7));

    std::memset(out, 0, sizeof out);
    // The size of the destination limits the copy, so 4 of the 6 bytes arrive and the call still
    // succeeds.
    EXPECT_EQ(KLIB_OK, klib_fileTagFindData(image.begin(), image.end(), "WORDS", 99, out, 4));
    EXPECT_EQ(0, std::memcmp(out, "\x01\x02\x03\x04\x00", 5));

    EXPECT_EQ(kEndReached, klib_fileTagFindData(image.begin(), image.end(), "NONE", 0, out, sizeof out));
    EXPECT_EQ(kRefused, klib_fileTagFindData(image.begin(), image.end(), "WORDS", 0, nullptr, 0));
}

TEST(KlibFileTag, WriteDataFillsAnElementOrTheWholeData)
{
    TagImage image(200);
    // data points into the image itself, so the stored bytes can be compared without another
    // search.
    u8* data = image.add("WORDS", 0, 0, 3, 2, std::vector<u8>(8, 0));
    image.addEnd();

    const u8 pair[2] = {0xA1, 0xA2};
    // Element 2 starts at offset 2 x 2 = 4, and its neighbours must stay 0.
    EXPECT_EQ(KLIB_OK, klib_fileTagWriteData(image.begin(), image.end(), "WORDS", 2, pair, sizeof pair));
    EXPECT_EQ(0, std::memcmp(data, "\x00\x00\x00\x00\xA1\xA2\x00\x00", 8));

    const u8 all[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Ten bytes are offered but the record holds 6. The surplus is dropped and the padding stays
    // 0.
    EXPECT_EQ(KLIB_OK, klib_fileTagWriteData(image.begin(), image.end(), "WORDS", 3, all, sizeof all));
    EXPECT_EQ(0, std::memcmp(data, "\x01\x02\x03\x04\x05\x06\x00\x00", 8));

    // A source shorter than the element replaces just its first byte: all[8] is 9, and the 2
    // behind it remains from the previous write.
    EXPECT_EQ(KLIB_OK, klib_fileTagWriteData(image.begin(), image.end(), "WORDS", 0, all + 8, 1));
    EXPECT_EQ(0, std::memcmp(data, "\x09\x02", 2));
    EXPECT_EQ(kRefused, klib_fileTagWriteData(image.begin(), image.end(), "WORDS", 0, nullptr, 1));
}

// The header takes 40 bytes, so imageSize - 40 is the room that count x size has to fit in.
struct DamagedRecord {
    const char* what;
    u32 count;
    u32 size;
    size_t imageSize;
};

// GoogleTest finds this overload through the parameter's type and prints the case's name instead
// of its raw bytes.
void PrintTo(const DamagedRecord& c, std::ostream* out)
{
    *out << c.what;
}

class KlibFileTagDamaged : public ::testing::TestWithParam<DamagedRecord> {};

// A record whose data would pass the image's end, or whose count x size leaves 32 bits, is
// refused for both directions, and nothing outside the image is touched.
TEST_P(KlibFileTagDamaged, DataTransferIsRefused)
{
    const DamagedRecord& c = GetParam();
    TagImage image(c.imageSize);
    image.add("DATA", 0, 0, c.count, c.size);
    u8 buffer[64] = {};
    // The indexes cover single elements and the whole data. The record is judged as a whole: in
    // past_end_by_one element 0 lies inside the image and is refused all the same.
    for (u32 index : {0u, 1u, 0xFFFFFFFFu}) {
        EXPECT_EQ(kRefused, klib_fileTagFindData(image.begin(), image.end(), "DATA", index, buffer, sizeof buffer));
        EXPECT_EQ(kRefused, klib_fileTagWriteData(image.begin(), image.end(), "DATA", index, buffer, sizeof buffer));
    }
}

// The products that wrap matter most: 0x10000 x 0x10000 becomes 0 in 32 bits and the largest one
// becomes 1, and either would seem to fit in the 24 bytes after the header.
INSTANTIATE_TEST_SUITE_P(Cases, KlibFileTagDamaged,
                         ::testing::Values(DamagedRecord{"past_end_by_one", 5, 1, 44},
                                           DamagedRecord{"no_room_at_all", 1, 4, 40},
                                           DamagedRecord{"wraps_32_bits", 0x10000, 0x10001, 64},
                                           DamagedRecord{"exactly_2_to_32", 0x10000, 0x10000, 64},
                                           DamagedRecord{"largest_product", 0xFFFFFFFF, 0xFFFFFFFF, 64}));

TEST(KlibFileTag, DataEndingExactlyAtTheEndIsAccepted)
{
    // 40 header bytes and 4 x 1 data bytes fill the image exactly. With a count of 5 the same size
    // is refused above.
    TagImage image(44);
    image.add("DATA", 0, 0, 4, 1, {1, 2, 3, 4});
    u8 out[4] = {};
    EXPECT_EQ(KLIB_OK, klib_fileTagFindData(image.begin(), image.end(), "DATA", 4, out, sizeof out));
    EXPECT_EQ(0, std::memcmp(out, "\x01\x02\x03\x04", 4));
}

// A damaged name without terminator still gives a terminated copy.
TEST(KlibFileTag, FoundCopyHasATerminatedName)
{
    TagImage image(200);
    image.add("X", 0, 0, 0, 0);
    // Overwrites the whole 24-byte name field, terminator included. The search still matches all
    // 24 characters, while the copy keeps 23 and ends in a terminator.
    std::memset(image.begin(), 'N', 24);
    std::string longName(24, 'N');
    T_KLIB_FILETAG found;
    ASSERT_EQ(KLIB_OK, klib_fileTagFind(nullptr, image.begin(), image.end(), longName.c_str(), &found));
    EXPECT_EQ(23u, std::strlen(found.name));
}
