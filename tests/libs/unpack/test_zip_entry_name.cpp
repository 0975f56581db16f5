// Entry-name rules: the wildcard filter, confinement and folder entries.
#include "unpack/ZipEntryName.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

struct FilterCase {
    const char* filter;
    const char* entry;
    bool matches;
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FilterCase. Without it a failing row would be shown as the raw bytes of its pointers.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.filter << " vs " << c.entry;
}

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, Matches)
{
    const FilterCase& c = GetParam();
    // The entry goes first and the filter second, the reverse of the field order in FilterCase.
    EXPECT_EQ(ZipEntryName::matchesFilter(QString::fromUtf8(c.entry), QString::fromUtf8(c.filter)), c.matches)
        << c.filter << " vs " << c.entry;
}

// A leading "*." looks at the end of the name in whatever folder: dir/b.XML passes, c.xml.bak does
// not. Without a star the whole path must agree apart from case, so fw/main.bin fails MAIN.BIN.
// With a prefix before the star, the path must start with that prefix, but the text after the star
// is not compared literally: updater_contents*.xml takes Updater_Contents_v2.txt and refuses
// updater_contents, which has no extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(FilterCase{"*.xml", "a.xml", true}, FilterCase{"*.xml", "dir/b.XML", true},
                      FilterCase{"*.xml", "c.xml.bak", false}, FilterCase{"*.xml", "xml", false},
                      FilterCase{"*.tar.gz", "a.tar.gz", true}, FilterCase{"MAIN.BIN", "main.bin", true},
                      FilterCase{"MAIN.BIN", "fw/main.bin", false}, FilterCase{"main.bin", "main.bin.old", false},
                      FilterCase{"fw/Main.bin", "FW/main.BIN", true},
                      FilterCase{"updater_contents*.xml", "updater_contents.xml", true},
                      FilterCase{"updater_contents*.xml", "Updater_Contents_v2.txt", true},
                      FilterCase{"updater_contents*.xml", "updater_contents", false},
                      FilterCase{"updater_contents*.xml", "docs/updater_contents.xml", false},
                      FilterCase{"docs/read*.txt", "docs/readme.md", true}, FilterCase{"v1.0/RE*", "v1.0/README", true},
                      FilterCase{"*", "plain", true}, FilterCase{"*", "dotted.txt", false}));

struct PathCase {
    const char* path;
    bool confined;
};

// The quotes keep the row with the empty path visible in the output.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << "\"" << c.path << "\"";
}

class ConfinementTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ConfinementTest, StaysBelowItsFolder)
{
    EXPECT_EQ(ZipEntryName::isConfined(QString::fromUtf8(GetParam().path)), GetParam().confined) << GetParam().path;
}

// A ".." component is refused even where the path would resolve to a place inside, as a/../b does.
// Dots that are part of a longer name, as in ..a or "...", are ordinary, and so is a leading "./".
INSTANTIATE_TEST_SUITE_P(Cases, ConfinementTest,
                         ::testing::Values(PathCase{"a/b.txt", true}, PathCase{"", true}, PathCase{"a/", true},
                                           PathCase{"..a/b..", true}, PathCase{"a/.../b", true}, PathCase{"./a", true},
                                           PathCase{"..", false}, PathCase{"../a", false}, PathCase{"a/..", false},
                                           PathCase{"a/../b", false}, PathCase{"a/b/../../../c", false},
                                           PathCase{"/a", false}, PathCase{"/", false}, PathCase{"//a", false}));

TEST(ZipEntryNameTest, BackslashesBecomeSlashes)
{
    EXPECT_EQ(ZipEntryName::withForwardSlashes("a\\b\\c.txt"), QByteArray("a/b/c.txt"));
    // A trailing backslash has to survive as a slash, since that slash is what marks a folder
    // entry.
    EXPECT_EQ(ZipEntryName::withForwardSlashes("dir\\"), QByteArray("dir/"));
}

TEST(ZipEntryNameTest, FolderEntries)
{
    EXPECT_TRUE(ZipEntryName::isFolderEntry("d/"));
    EXPECT_TRUE(ZipEntryName::isFolderEntry("a/b/"));
    // A slash with no name in front of it does not count as a folder.
    EXPECT_FALSE(ZipEntryName::isFolderEntry("/"));
    EXPECT_FALSE(ZipEntryName::isFolderEntry(""));
    EXPECT_FALSE(ZipEntryName::isFolderEntry("a/b"));
    // Shift-JIS: 0x83 0x5C is one character whose second byte was a "\".
    EXPECT_FALSE(ZipEntryName::isFolderEntry("\x83/"));
    // 0xE0 is also a Shift-JIS lead byte, from the second lead range; the ASCII letters before it
    // change nothing.
    EXPECT_FALSE(ZipEntryName::isFolderEntry("ab\xE0/"));
    // UTF-8 whose last byte before the "/" lies in that range is still a folder.
    EXPECT_TRUE(ZipEntryName::isFolderEntry("\xE3\x83\x83/"));
}

TEST(ZipEntryNameTest, Utf8Validation)
{
    EXPECT_TRUE(ZipEntryName::isValidUtf8("plain"));
    // Two, three and four byte sequences in a row: U+00E9, U+30C3 and U+1F600.
    EXPECT_TRUE(ZipEntryName::isValidUtf8("\xC3\xA9\xE3\x83\x83\xF0\x9F\x98\x80"));
    EXPECT_FALSE(ZipEntryName::isValidUtf8("\x83"));
    EXPECT_FALSE(ZipEntryName::isValidUtf8("\xC0\xAF"));         // overlong "/"
    // These three bytes would decode to U+D800, the first surrogate.
    EXPECT_FALSE(ZipEntryName::isValidUtf8("\xED\xA0\x80"));     // surrogate
    // One step beyond the limit: the bytes would decode to U+110000.
    EXPECT_FALSE(ZipEntryName::isValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
    EXPECT_FALSE(ZipEntryName::isValidUtf8("\xE3\x83"));         // cut short
}

TEST(ZipEntryNameTest, BundleFolders)
{
    EXPECT_TRUE(ZipEntryName::isBundleFolder(QStringLiteral("Tool.app")));
    EXPECT_TRUE(ZipEntryName::isBundleFolder(QStringLiteral("x/Setup.MPKG")));
    EXPECT_TRUE(ZipEntryName::isBundleFolder(QStringLiteral("a.b.pkg")));
    EXPECT_FALSE(ZipEntryName::isBundleFolder(QStringLiteral("data.bin")));
    // The extension needs its dot; a folder just called app is an ordinary one.
    EXPECT_FALSE(ZipEntryName::isBundleFolder(QStringLiteral("app")));
    // The last component decides, so a folder inside a bundle is not itself a bundle.
    EXPECT_FALSE(ZipEntryName::isBundleFolder(QStringLiteral("x.app/inner")));
}

} // namespace
