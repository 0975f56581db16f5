// Rendering as version 3 and version 1, read back by the generator's own readers; every failure
// of a source or of the output stream is reported.
#include "OvkSamples.h"

#include "ovkfile/ovk_file.h"

#include <cstdio>
#include <memory>

using namespace ovktest;

namespace {

// Lets RenderOvkPtr release the file through ovk_free on every way out of a test, also when an
// ASSERT returns early. A unique_ptr holding null never calls it.
struct RenderOvkDeleter {
    void operator()(ovk_file* file) const { ovk_free(file); }
};
using RenderOvkPtr = std::unique_ptr<ovk_file, RenderOvkDeleter>;

// Hands ownership of a freshly loaded file to the caller. The checks are EXPECT and not ASSERT
// because a function that returns a value cannot use ASSERT, so after a failed load the test
// carries on with whatever ovk_new delivered.
RenderOvkPtr loaded(const std::string& path)
{
    ovk_file* file = nullptr;
    EXPECT_EQ(ovk_new(&file), ZUP_ERR_SUCCESS);
    EXPECT_EQ(ovk_load(file, path.c_str()), ZUP_ERR_SUCCESS) << path;
    return RenderOvkPtr(file);
}

// Opens the target with "w+b" because rendering version 3 needs a stream it can also read; the
// last part of FailuresOfSourcesAndStreamsAreReported shows a write-only stream being refused. The
// stream is closed before returning, so the caller can open the finished file by its path.
zup_error_t renderV3(ovk_file* file, const std::string& path)
{
    FILE* stream = std::fopen(path.c_str(), "w+b");
    EXPECT_NE(stream, nullptr);
    const zup_error_t status = ovk_render_v3(file, stream);
    std::fclose(stream);
    return status;
}

// Plain "wb" is enough here, since the version 1 renderer succeeds on a stream that cannot be
// read.
zup_error_t renderV1(ovk_file* file, const std::string& path)
{
    FILE* stream = std::fopen(path.c_str(), "wb");
    EXPECT_NE(stream, nullptr);
    const zup_error_t status = ovk_render_v1(file, stream);
    std::fclose(stream);
    return status;
}

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The bytes must be taken as unsigned: 0xAB gives the indexes 10 and 11 and so "ab", while a
    // negative char would index before the digits.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0xF];
    }
    return text;
}

} // namespace

TEST(OvkRender, VersionThreePassesTheGeneratorsChecksAndLoadsAgain)
{
    testsupport::TempDir out;
    RenderOvkPtr file = loaded(Samples::get().path("v3_sound.ovk"));
    ASSERT_EQ(renderV3(file.get(), out.file("a.ovk")), ZUP_ERR_SUCCESS);
    const Fields source = readWithGenerator("check", Samples::get().path("v3_sound.ovk"));
    const Fields rendered = readWithGenerator("check", out.file("a.ovk"));
    EXPECT_EQ(one(rendered, "header_crc_ok"), "1");
    EXPECT_EQ(one(rendered, "file_crc_ok"), "1");
    EXPECT_EQ(one(rendered, "minor"), "1");
    // The getters are asked after rendering and must agree with the checksums the independent
    // reader found in the written file.
    EXPECT_EQ(std::to_string(ovk_get_crc(file.get())), one(rendered, "crc"));
    EXPECT_EQ(std::to_string(ovk_get_header_crc(file.get())), one(rendered, "header_crc"));
    // Parts back to back; the source spread them out.
    const auto parts = all(rendered, "part");
    const auto sourceParts = all(source, "part");
    ASSERT_EQ(parts.size(), sourceParts.size());
    // Sum of the sizes seen so far, which is where the next part has to start. Parts of 10, 20 and
    // 5 bytes would need the offsets 0, 10 and 30.
    unsigned long running = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i][0], sourceParts[i][0]);
        EXPECT_EQ(parts[i][1], sourceParts[i][1]);
        EXPECT_EQ(std::stoul(parts[i][2]), running);
        EXPECT_EQ(parts[i][3], sourceParts[i][3]);
        running += std::stoul(parts[i][3]);
    }
    EXPECT_EQ(all(rendered, "model"), all(source, "model"));

    RenderOvkPtr again = loaded(out.file("a.ovk"));
    ASSERT_NE(again, nullptr);
    // Compares the content of each part as saved from the source and from the rendered copy. Both
    // scratch files are reused, as "wb" empties them on each pass, and each is closed before it is
    // read so that buffered bytes reach the disk.
    for (uint32_t i = 0; i < parts.size(); ++i) {
        std::string a, b;
        FILE* sa = std::fopen(out.file("pa").c_str(), "wb");
        ovk_save_part(file.get(), i, sa);
        std::fclose(sa);
        FILE* sb = std::fopen(out.file("pb").c_str(), "wb");
        ovk_save_part(again.get(), i, sb);
        std::fclose(sb);
        EXPECT_EQ(testsupport::fileContent(out.file("pa")), testsupport::fileContent(out.file("pb"))) << i;
        // Without the size check two empty files would compare equal and hide a part that was not
        // saved at all.
        EXPECT_EQ(testsupport::fileContent(out.file("pa")).size(), std::stoul(parts[i][3]));
    }

    // Rendering the rendered file once more must change nothing, so layout and checksums may
    // depend only on the content and not on where the parts lay in the source.
    ASSERT_EQ(renderV3(again.get(), out.file("b.ovk")), ZUP_ERR_SUCCESS);
    EXPECT_EQ(testsupport::fileContent(out.file("a.ovk")), testsupport::fileContent(out.file("b.ovk")));
}

TEST(OvkRender, VersionTwoRenderedAsThreeKeepsItsWildcardModel)
{
    testsupport::TempDir out;
    RenderOvkPtr file = loaded(Samples::get().path("v2_sound.ovk"));
    ASSERT_EQ(renderV3(file.get(), out.file("v3.ovk")), ZUP_ERR_SUCCESS);
    const Fields rendered = readWithGenerator("check", out.file("v3.ovk"));
    EXPECT_EQ(one(rendered, "file_crc_ok"), "1");
    EXPECT_EQ(one(rendered, "header_crc_ok"), "1");
    EXPECT_EQ(one(rendered, "mfgc"), "0000000000000000");
    for (const auto& part : all(rendered, "part"))
        EXPECT_EQ(part[1], "0");
    const auto models = all(rendered, "model");
    // Must stop the test on failure, because the next check reads models[0].
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], (std::vector<std::string>{"0000000000000000", "7", "0"}));
    // Loading the output shows that it really became version 3, although the object it was
    // rendered from came from a version 2 file.
    RenderOvkPtr again = loaded(out.file("v3.ovk"));
    EXPECT_EQ(ovk_get_version(again.get()), 3u);
}

TEST(OvkRender, VersionOneLaysThePartsBackToBack)
{
    testsupport::TempDir out;
    const std::string sourcePath = Samples::get().path("v3_sound.ovk");
    RenderOvkPtr file = loaded(sourcePath);
    ASSERT_EQ(renderV1(file.get(), out.file("v1.ovk")), ZUP_ERR_SUCCESS);
    const Fields rendered = readWithGenerator("v1", out.file("v1.ovk"));
    EXPECT_EQ(one(rendered, "version"), "1");
    EXPECT_EQ(one(rendered, "header_size"), "60");
    const std::string source = testsupport::fileContent(sourcePath);
    const auto parts = all(rendered, "part");
    ASSERT_EQ(parts.size(), 3u);
    unsigned long running = 0;
    for (uint32_t i = 0; i < parts.size(); ++i) {
        uint32_t offset = 0, size = 0;
        // The offset is used to cut the expected bytes out of the source file, so even after
        // rendering it has to describe the place in the loaded file and not the one in the output.
        ASSERT_EQ(ovk_get_part_details(file.get(), i, nullptr, nullptr, &offset, &size, nullptr), ZUP_ERR_SUCCESS);
        EXPECT_EQ(std::stoul(parts[i][1]), running);
        EXPECT_EQ(parts[i][3], hexOf(source.substr(offset, size))) << "part " << i;
        running += size;
    }
    // The file ends with the last part: the 60 header bytes plus all part sizes, with no padding
    // or trailer.
    EXPECT_EQ(one(rendered, "length"), std::to_string(60 + running));
}

TEST(OvkRender, FailuresOfSourcesAndStreamsAreReported)
{
    testsupport::TempDir folder;
    ASSERT_TRUE(testsupport::writeFile(folder.file("part.bin"), std::string(3000, 'p')));
    ovk_file* raw = nullptr;
    ASSERT_EQ(ovk_new(&raw), ZUP_ERR_SUCCESS);
    RenderOvkPtr file(raw);
    // A new file has no header yet, and rendering it is refused with an error code.
    EXPECT_EQ(renderV1(file.get(), folder.file("no_header.ovk")), ZUP_ERR_INVALIDPARAMETER);
    ASSERT_EQ(ovk_create_header(file.get(), 11, 1, OVK_MFGC_ID_ANY), ZUP_ERR_SUCCESS);
    ASSERT_EQ(ovk_add_part(file.get(), 1, 0, folder.file("part.bin").c_str(), nullptr), ZUP_ERR_SUCCESS);
    // Proves that this file renders while its source is intact, so the failures below come from
    // the changes to the source alone.
    ASSERT_EQ(renderV1(file.get(), folder.file("good.ovk")), ZUP_ERR_SUCCESS);

    // The source shrank after it was added.
    ASSERT_TRUE(testsupport::writeFile(folder.file("part.bin"), std::string(100, 'p')));
    // The part was added with 3000 bytes and only 100 are left. Both renderers have to notice
    // this, which means the source is read again at render time and not kept in memory from
    // ovk_add_part.
    EXPECT_EQ(renderV1(file.get(), folder.file("short1.ovk")), ZUP_ERR_TRUNCATED);
    EXPECT_EQ(renderV3(file.get(), folder.file("short3.ovk")), ZUP_ERR_TRUNCATED);
    // The source went away.
    ASSERT_EQ(std::remove(folder.file("part.bin").c_str()), 0);
    EXPECT_EQ(renderV1(file.get(), folder.file("gone1.ovk")), ZUP_ERR_NOTFOUND);
    EXPECT_EQ(renderV3(file.get(), folder.file("gone3.ovk")), ZUP_ERR_NOTFOUND);

    // A full device and a stream that cannot be read back.
    ASSERT_TRUE(testsupport::writeFile(folder.file("part.bin"), std::string(3000, 'p')));
    // The source was restored above, so only the stream can fail here. Writes to /dev/full fail
    // for lack of space, but stdio may hold the bytes back until a flush; the renderer has to find
    // out before it returns, since the result of fclose is not looked at.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_NE(ovk_render_v1(file.get(), full), ZUP_ERR_SUCCESS);
    std::fclose(full);
    FILE* writeOnly = std::fopen(folder.file("write_only.ovk").c_str(), "wb");
    ASSERT_NE(writeOnly, nullptr);
    // Only success is ruled out, as the test does not fix which code a failed read gives.
    EXPECT_NE(ovk_render_v3(file.get(), writeOnly), ZUP_ERR_SUCCESS);
    std::fclose(writeOnly);
}

TEST(OvkRender, HeaderBeyond4096BytesIsCoveredWholeByItsCrc)
{
    testsupport::TempDir folder;
    ASSERT_TRUE(testsupport::writeFile(folder.file("part.bin"), "abc"));
    ovk_file* raw = nullptr;
    ASSERT_EQ(ovk_new(&raw), ZUP_ERR_SUCCESS);
    RenderOvkPtr file(raw);
    ASSERT_EQ(ovk_create_header(file.get(), 11, 1, OVK_MFGC_ID_ANY), ZUP_ERR_SUCCESS);
    // The 300 entries push the header to 64 + 16 * 300 = 4864 bytes, past 4096, so a checksum
    // taken over just the first 4096 bytes would not match. All entries share the same number and
    // source file, which ovk_add_part accepts.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(ovk_add_part(file.get(), 1, 0, folder.file("part.bin").c_str(), nullptr), ZUP_ERR_SUCCESS);
    ASSERT_EQ(renderV3(file.get(), folder.file("long.ovk")), ZUP_ERR_SUCCESS);
    const Fields rendered = readWithGenerator("check", folder.file("long.ovk"));
    EXPECT_EQ(one(rendered, "header_size"), std::to_string(64 + 16 * 300));
    EXPECT_EQ(one(rendered, "header_crc_ok"), "1");
    EXPECT_EQ(one(rendered, "file_crc_ok"), "1");
}
