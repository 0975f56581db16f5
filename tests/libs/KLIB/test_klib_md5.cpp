// MD5 against md5sum over random buffers, whole and fed in random pieces.
#include "KLIB/klib_md5.h"
#include "KLIB/klib_status.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Two digits per byte with the leading zero kept, so the text has 32 characters and can be
// compared with the output of md5sum. pair has room for the digits and the terminator.
std::string hexDigest(const u8 digest[16])
{
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

std::string md5sumOf(const std::string& bytes)
{
    auto result = testsupport::runProcess({"md5sum"}, bytes);
    EXPECT_EQ(0, result.exitCode) << result.err;
    // md5sum prints the 32 digits first and a name field after them, which is cut off here.
    return result.out.substr(0, 32);
}

// The generator's sequence is fixed by its seed, so a given size and seed produce the same bytes
// on every run and a failure can be repeated.
std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

std::string digestWhole(const std::string& bytes)
{
    T_KLIB_MD5_CTX context;
    u8 digest[16];
    EXPECT_EQ(0u, klib_MD5Init(&context));
    EXPECT_EQ(0u, klib_MD5Update(&context, reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size())));
    EXPECT_EQ(0u, klib_MD5Final(digest, &context));
    return hexDigest(digest);
}

// Must give the same digest as digestWhole for any split, because the context carries an
// unfinished block from one update to the next.
std::string digestInPieces(const std::string& bytes, unsigned seed)
{
    std::mt19937 generator(seed);
    T_KLIB_MD5_CTX context;
    u8 digest[16];
    klib_MD5Init(&context);
    size_t offset = 0;
    while (offset < bytes.size()) {
        // Pieces are 0 to 149 bytes long: empty ones, ones smaller than a 64-byte block and ones
        // that span more than two blocks. An empty piece leaves offset unchanged and the loop
        // draws again.
        size_t piece = std::min<size_t>(bytes.size() - offset, generator() % 150);
        klib_MD5Update(&context, reinterpret_cast<const u8*>(bytes.data()) + offset, static_cast<u32>(piece));
        offset += piece;
    }
    klib_MD5Final(digest, &context);
    return hexDigest(digest);
}

class Md5AgainstMd5sum : public ::testing::TestWithParam<size_t> {};

} // namespace

// The size is the parameter because padding depends on it. 55 bytes, the 0x80 mark and the 8-byte
// length fill one block exactly (55 + 1 + 8 = 64), while 56 bytes need a second block. Both seeds
// derive from the size, so each case is repeatable.
TEST_P(Md5AgainstMd5sum, WholeAndPiecewiseDigestsMatch)
{
    size_t size = GetParam();
    std::string bytes = randomBytes(size, static_cast<unsigned>(size) * 7919u + 1u);
    std::string expected = md5sumOf(bytes);
    EXPECT_EQ(expected, digestWhole(bytes));
    EXPECT_EQ(expected, digestInPieces(bytes, static_cast<unsigned>(size)));
}

// The padding edges (55 to 65 bytes, one block later 119 to 129) and sizes up to 1 MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, Md5AgainstMd5sum,
                         ::testing::Values(0, 1, 3, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 119, 120, 121, 127, 128,
                                           129, 1000, 4109, 65536, 333333, 1024 * 1024));

TEST(KlibMd5, EmptyMessageAndContextZeroedAfterFinal)
{
    T_KLIB_MD5_CTX context;
    u8 digest[16];
    klib_MD5Init(&context);
    EXPECT_EQ(0u, klib_MD5Final(digest, &context));
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", hexDigest(digest));
    // klib_MD5Final clears the whole context, so it has to be initialised again before another
    // message.
    const u8* raw = reinterpret_cast<const u8*>(&context);
    for (size_t i = 0; i < sizeof context; ++i) {
        ASSERT_EQ(0, raw[i]) << "byte " << i;
    }
}

TEST(KlibMd5, KnownDigestsAndPadding)
{
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", digestWhole("abc"));
    // The 80 digits cover one full block and 16 bytes of a second.
    EXPECT_EQ("57edf4a22be3c955ac49da2e2107b67a",
              digestWhole("12345678901234567890123456789012345678901234567890123456789012345678901234567890"));
    EXPECT_EQ(0x80, gl_bMd5Padding[0]);
    for (int i = 1; i < 64; ++i) {
        EXPECT_EQ(0, gl_bMd5Padding[i]);
    }
}

// An empty piece adds nothing, also while part of a block waits in the context (no copy from
// the null pointer; the sanitizer build checks that).
TEST(KlibMd5, EmptyPieceWhilePartOfABlockIsBuffered)
{
    const std::string text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    T_KLIB_MD5_CTX context;
    u8 digest[16];
    klib_MD5Init(&context);
    const u8* bytes = reinterpret_cast<const u8*>(text.data());
    // Three bytes wait in the context. After the two empty pieces the remaining 77 must complete
    // that block with 61 and leave 16, which gives the digest of the undivided text.
    EXPECT_EQ(0u, klib_MD5Update(&context, bytes, 3));
    EXPECT_EQ(0u, klib_MD5Update(&context, nullptr, 0));
    EXPECT_EQ(0u, klib_MD5Update(&context, bytes + 3, 0));
    EXPECT_EQ(0u, klib_MD5Update(&context, bytes + 3, static_cast<u32>(text.size() - 3)));
    EXPECT_EQ(0u, klib_MD5Final(digest, &context));
    EXPECT_EQ("57edf4a22be3c955ac49da2e2107b67a", hexDigest(digest));
}

TEST(KlibMd5, NullArgumentsRefused)
{
    T_KLIB_MD5_CTX context;
    u8 digest[16];
    EXPECT_EQ(KLIB_E_PARAM, klib_MD5Init(nullptr));
    klib_MD5Init(&context);
    EXPECT_EQ(KLIB_E_PARAM, klib_MD5Update(nullptr, digest, 1));
    // A null data pointer is refused with a length of 1 but accepted with a length of 0, as the
    // next check shows.
    EXPECT_EQ(KLIB_E_PARAM, klib_MD5Update(&context, nullptr, 1));
    EXPECT_EQ(0u, klib_MD5Update(&context, nullptr, 0));
    EXPECT_EQ(KLIB_E_PARAM, klib_MD5Final(nullptr, &context));
    EXPECT_EQ(KLIB_E_PARAM, klib_MD5Final(digest, nullptr));
}
