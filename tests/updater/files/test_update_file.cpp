// The image loader: accepted sizes and read lengths, the trailer's version and product name, and
// the slices the updater thread sends; the big-endian helpers.
#include "files/UpdateFile.h"
#include "files/Utility.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// An image of size bytes (value i & 0xFF at i) with a version and product at their trailer places
// for read length L.
std::string image(size_t size, size_t length, const std::string& version, const std::string& product)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i & 0xFF);
    // A length beyond the image leaves no place for a trailer, so the plain pattern is kept. For
    // 0x10F010 the version starts at 0x10EF1B and the product at 0x10EF2F, 20 bytes later.
    if (length <= size) {
        bytes.replace(length - 245, version.size(), version);
        std::string field = product;
        // Padding to the full 16 bytes overwrites the counting pattern, which would otherwise run
        // on behind a short name.
        field.resize(16, '\0');
        bytes.replace(length - 225, 16, field);
    }
    return bytes;
}

// length and held differ when a file is shorter than its read length: the length stays nominal and
// held is what was really read.
struct SizeCase {
    size_t size;
    bool boot;
    quint32 length; // 0: refused
    int held;
};

void PrintTo(const SizeCase& row, std::ostream* out)
{
    *out << row.size << (row.boot ? " boot" : " program");
}

class ImageSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageSize, GivesItsReadLength)
{
    const SizeCase& c = GetParam();
    testsupport::TempDir dir;
    // Refused rows have no length of their own, so a fixed one places the trailer. That way a
    // refusal cannot be put down to an image left without one.
    ASSERT_TRUE(
        testsupport::writeFile(dir.file("i.bin"), image(c.size, c.length ? c.length : 0x10F010, "V201a", "Tarn")));
    UpdateFile file;
    // A marker set before loading shows whether a refused file leaves the object's earlier values
    // alone.
    file.productName = "before";
    EXPECT_EQ(c.length != 0, file.load(QString::fromStdString(dir.file("i.bin")), c.boot));
    if (c.length == 0) {
        EXPECT_EQ("before", file.productName);
        EXPECT_EQ(0u, file.readLength);
        return;
    }
    EXPECT_EQ(c.length, file.readLength);
    EXPECT_EQ(c.length, file.nominalLength);
    // For the 0x100000 program image only 0x100000 bytes are held, although readLength says
    // 0x10F010.
    EXPECT_EQ(c.held, file.data.size());
    EXPECT_EQ(QString::fromStdString(dir.file("i.bin")), file.fileName);
}

// Size decides between acceptance and refusal: 0x300001 is refused although 0x300000 loads in a
// test below. 0x620000 and 0x700000 share one read length. In boot mode a 0x400000 file is read
// only up to 0xE0000.
INSTANTIATE_TEST_SUITE_P(Sizes, ImageSize,
                         ::testing::Values(SizeCase{0x300001, false, 0, 0},
                                           SizeCase{0x620000, false, 0x60F010, 0x60F010},
                                           SizeCase{0x700000, false, 0x60F010, 0x60F010},
                                           SizeCase{0x200000, false, 0x10F010, 0x10F010},
                                           SizeCase{0x400000, true, 0xE0000, 0xE0000},
                                           SizeCase{0x100000, false, 0x10F010, 0x100000}, SizeCase{12, false, 0, 0}));

TEST(UpdateFile, ShortProgramImageHasNoTrailer)
{
    testsupport::TempDir dir;
    // The trailer would start at 0x10EF1B, past the end of this file. Loading still succeeds, and
    // the bytes that are there, all V, must not be taken for a version.
    ASSERT_TRUE(testsupport::writeFile(dir.file("i.bin"), std::string(0x100000, 'V')));
    UpdateFile file;
    ASSERT_TRUE(file.load(QString::fromStdString(dir.file("i.bin")), false));
    EXPECT_EQ("Unknown", file.version);
    EXPECT_EQ("", file.productName);
}

TEST(UpdateFile, BootImageReadsItsTrailerInsideTheBootPart)
{
    testsupport::TempDir dir;
    // The trailer sits just below 0xE0000, with the version at 0xDFF0B, and not near the end of
    // the 0x400000 file.
    ASSERT_TRUE(testsupport::writeFile(dir.file("b.bin"), image(0x400000, 0xE0000, "r110b", "BootName")));
    UpdateFile file;
    ASSERT_TRUE(file.load(QString::fromStdString(dir.file("b.bin")), true));
    EXPECT_EQ("R1.10B", file.version);
    EXPECT_EQ("BootName", file.productName);
}

TEST(UpdateFile, ProductNameFillingItsFieldIsTakenWhole)
{
    testsupport::TempDir dir;
    // Sixteen characters leave no room for a closing zero, and pattern bytes follow directly, so
    // the reader has to stop at the field's width.
    ASSERT_TRUE(testsupport::writeFile(dir.file("i.bin"), image(0x300000, 0x20F010, "A2345", "ABCDEFGHIJKLMNOP")));
    UpdateFile file;
    ASSERT_TRUE(file.load(QString::fromStdString(dir.file("i.bin")), false));
    EXPECT_EQ("ABCDEFGHIJKLMNOP", file.productName);
    EXPECT_EQ("A2345", file.version);
    // After initialize the object must look as if nothing had been loaded; the return value 0 is
    // part of what is checked.
    EXPECT_EQ(0, file.initialize());
    EXPECT_TRUE(file.productName.isEmpty());
    EXPECT_TRUE(file.data.isEmpty());
    EXPECT_EQ(0u, file.readLength);
}

struct VersionCase {
    // A std::string is used instead of a C string because one row has a zero byte inside.
    std::string bytes;
    const char* text;
};

// PrintToString escapes zero and unprintable bytes, which would garble the test output if written
// raw.
void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << ::testing::PrintToString(row.bytes);
}

class TrailerVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(TrailerVersion, IsShownInItsForm)
{
    EXPECT_EQ(GetParam().text, UpdateFile::versionText(QByteArray::fromStdString(GetParam().bytes)));
}

// V201a fits the form, so it gets a dot after the second character and a capital at the end:
// V2.01A. Vx201 and A2345 are printable but do not fit and stay as they are. A zero byte, 0xE9,
// 0x7F or too few characters give Unknown. The literals are split because a hex escape would
// otherwise swallow the 1a that follows.
INSTANTIATE_TEST_SUITE_P(Forms, TrailerVersion,
                         ::testing::Values(VersionCase{"V201a", "V2.01A"}, VersionCase{"r110b", "R1.10B"},
                                           VersionCase{"Vx201", "Vx201"}, VersionCase{"A2345", "A2345"},
                                           VersionCase{std::string("V20\0x", 5), "Unknown"},
                                           VersionCase{"V2\xE9"
                                                       "1a",
                                                       "Unknown"},
                                           VersionCase{"V2\x7F"
                                                       "1a",
                                                       "Unknown"},
                                           VersionCase{"V20", "Unknown"}));

TEST(UpdateFile, GetDataSlices)
{
    UpdateFile file;
    file.data = QByteArray(0x30F010, 'a');
    // The marked byte is the first one after the opening piece of 0x10F010 bytes, so a slice that
    // starts one byte off is noticed.
    file.data[0x10F010] = 'b';
    // A length of -1 means everything from the offset to the end.
    EXPECT_EQ(0x30F010, file.getData(0, -1).size());
    const QByteArray piece = file.getData(0x10F010, 0x100000);
    EXPECT_EQ(0x100000, piece.size());
    EXPECT_EQ('b', piece[0]);
    EXPECT_TRUE(file.getData(0x30F010, 10).isEmpty());
    EXPECT_TRUE(file.getData(0x40F010, 10).isEmpty());
    // Only 16 bytes are left from 0x30F000, so asking for 100 gives a short slice and no padding.
    // An offset at or past the end, as above, gives an empty one.
    EXPECT_EQ(0x10, file.getData(0x30F000, 100).size());
}

TEST(Utility, BigEndianNumbers)
{
    bool ok = false;
    EXPECT_EQ(0x0180, Utility::toUint16(QByteArray("\x01\x80", 2), 0, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(0x800000FFu, Utility::toUint32(QByteArray("\x80\x00\x00\xFF", 4), 0, &ok));
    EXPECT_TRUE(ok);
    // Four bytes from offset 3 would need seven and there are six, so the result is 0 with the
    // flag cleared. Since 0 is also a valid number, only the flag tells the two apart.
    EXPECT_EQ(0u, Utility::toUint32(QByteArray(6, '\x11'), 3, &ok));
    EXPECT_FALSE(ok);
    // The flag is optional, and null is accepted even when reading fails.
    EXPECT_EQ(0u, Utility::toUint16(QByteArray(1, '\x11'), 0, nullptr));
    EXPECT_EQ(QByteArray("\x80\x00\x02\x0A", 4), Utility::fromUint32(0x8000020A));
    EXPECT_EQ(QByteArray("\x12\x34", 2), Utility::fromUint16(0x1234));
}

} // namespace
