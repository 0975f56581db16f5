// Module configuration blocks from the generator: statuses, sections found by their offsets, and
// sections whose offsets leave the block reading as absent.
#include "OvkSamples.h"

#include "moduleconfig/module_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace ovktest;

namespace {

// The buffer comes from calloc, so it must go back through free and not delete.
struct BufferDeleter {
    void operator()(mc_buffer* buffer) const { std::free(buffer); }
};
using BufferPtr = std::unique_ptr<mc_buffer, BufferDeleter>;

// If left is given, it receives the number of bytes that the reader did not consume.
BufferPtr read(const std::string& name, zup_error_t* status, long* left = nullptr)
{
    BufferPtr buffer(static_cast<mc_buffer*>(std::calloc(1, sizeof(mc_buffer))));
    FILE* stream = std::fopen(Samples::get().path(name).c_str(), "rb");
    EXPECT_NE(stream, nullptr) << name;
    *status = mc_buffer_read_binary(buffer.get(), stream);
    if (left) {
        // The position has to be taken before seeking to the end, or the difference would be 0
        // whatever was read.
        const long at = std::ftell(stream);
        std::fseek(stream, 0, SEEK_END);
        *left = std::ftell(stream) - at;
    }
    std::fclose(stream);
    return buffer;
}

std::vector<std::string> blockNames()
{
    std::vector<std::string> names;
    for (const auto& entry : Samples::get().expected()) {
        // rfind with start position 0 can match only at the beginning, which makes it a prefix
        // test.
        if (entry.first.rfind("mc_", 0) == 0)
            names.push_back(entry.first);
    }
    return names;
}

class ModuleConfigSample : public testing::TestWithParam<std::string> {};

} // namespace

// at() finds its entry because the parameter names were taken from the same map.
TEST_P(ModuleConfigSample, GivesTheStatusTheGeneratorPredicts)
{
    zup_error_t status = ZUP_ERR_SUCCESS;
    BufferPtr buffer = read(GetParam(), &status);
    EXPECT_EQ(statusName(status), Samples::get().expected().at(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Generated, ModuleConfigSample, testing::ValuesIn(blockNames()),
                         [](const testing::TestParamInfo<std::string>& paramInfo) {
                             // Cuts the 3 characters of "mc_" and the 4 of ".bin": "mc_sound.bin"
                             // has 12, so substr(3, 5) gives "sound". The dot has to go because
                             // GoogleTest allows only letters, digits and underscores in these
                             // names.
                             return paramInfo.param.substr(3, paramInfo.param.size() - 7);
                         });

TEST(ModuleConfig, SoundBlockHasEverySectionAtItsOffset)
{
    // Status and left start with values the checks reject, so the read must really set both.
    zup_error_t status = ZUP_ERR_INVALIDDATA;
    long left = -1;
    BufferPtr b = read("mc_sound.bin", &status, &left);
    ASSERT_EQ(status, ZUP_ERR_SUCCESS);
    EXPECT_EQ(left, 0);
    uint8_t* start = b->block;
    EXPECT_EQ(b->start, start);
    EXPECT_EQ(b->app, start + 16);
    EXPECT_EQ(b->audio, start + 52);
    EXPECT_EQ(b->audio_srates, start + 64);
    EXPECT_EQ(b->manf_version, start + 76);
    // The uboot section lies behind the clock section, and 330 is not a multiple of 4, so code
    // must assume neither the order of the sections nor word alignment.
    EXPECT_EQ(b->uboot, start + 352);
    EXPECT_EQ(b->clock, start + 330);
    // Even a sound block may lack sections, so each pointer needs a null check before use.
    EXPECT_EQ(b->hmi, nullptr);
    EXPECT_EQ(b->encodings_legacy, nullptr);
    // The manufacturer id fills its 8 bytes without a terminator and is compared by length, while
    // the model name is a terminated string.
    EXPECT_EQ(std::memcmp(b->manf_version + MC_MANF_VERSION_MFGC_ID, "VELKOR01", 8), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(b->manf_version + MC_MANF_VERSION_MODEL_NAME), "Halvard Module One");

    testsupport::TempDir out;
    FILE* stream = std::fopen(out.file("copy.bin").c_str(), "wb");
    ASSERT_EQ(mc_buffer_write_binary(b.get(), stream), ZUP_ERR_SUCCESS);
    // Closing flushes the buffered output; the copy could otherwise be compared while still
    // incomplete.
    std::fclose(stream);
    EXPECT_EQ(testsupport::fileContent(out.file("copy.bin")),
              testsupport::fileContent(Samples::get().path("mc_sound.bin")));
}

TEST(ModuleConfig, SectionsOutsideTheBlockReadAsAbsent)
{
    zup_error_t status = ZUP_ERR_INVALIDDATA;
    // A block may load with success and still have no sections at all, so the status alone does
    // not allow a pointer to be followed.
    BufferPtr twelve = read("mc_length_12.bin", &status);
    ASSERT_EQ(status, ZUP_ERR_SUCCESS);
    EXPECT_EQ(twelve->app, nullptr);
    EXPECT_EQ(twelve->uboot, nullptr);

    // Without the app section, audio, sample rates and manufacturer version are absent too, while
    // uboot is still found: it does not depend on app.
    BufferPtr noApp = read("mc_no_app.bin", &status);
    ASSERT_EQ(status, ZUP_ERR_SUCCESS);
    EXPECT_EQ(noApp->app, nullptr);
    EXPECT_EQ(noApp->audio, nullptr);
    EXPECT_EQ(noApp->audio_srates, nullptr);
    EXPECT_EQ(noApp->manf_version, nullptr);
    EXPECT_NE(noApp->uboot, nullptr);

    BufferPtr manfOut = read("mc_manf_out.bin", &status);
    ASSERT_EQ(status, ZUP_ERR_SUCCESS);
    EXPECT_NE(manfOut->app, nullptr);
    EXPECT_EQ(manfOut->manf_version, nullptr);

    BufferPtr cut = read("mc_offsets_past_end.bin", &status);
    ASSERT_EQ(status, ZUP_ERR_SUCCESS);
    EXPECT_EQ(cut->app, cut->block + 16);
    // The block has 60 bytes, so 8 remain from offset 52. A non-null pointer therefore promises
    // that the section starts inside the block, not that all of it is there.
    EXPECT_EQ(cut->audio, cut->block + 52);
    EXPECT_EQ(cut->audio_srates, nullptr); // its offset word lies past the 60 bytes
    EXPECT_EQ(cut->clock, nullptr);
    EXPECT_EQ(cut->manf_version, nullptr);
    EXPECT_EQ(cut->uboot, nullptr);
}

TEST(ModuleConfig, ParseId64)
{
    // The 9s make sure that each of the eight bytes has to be written by the parser.
    uint8_t id[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    parse_id64("0011AaBbccDDeEfF", id);
    const uint8_t expected[8] = {0x00, 0x11, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(id, expected, 8), 0);
    // One digit short, and id still holds the eight bytes of the earlier call.
    parse_id64("0011AaBbccDDeEf", id);
    EXPECT_EQ(std::memcmp(id, expected, 8), 0);
    // Characters that are not hex digits count as 0, so "zz" gives (0 << 4) | 0 = 0 and the text
    // is not refused.
    parse_id64("zz11223344556677", id);
    EXPECT_EQ(id[0], 0);
    EXPECT_EQ(parse_hex('g'), 0);
    EXPECT_EQ(parse_hex('F'), 15);
}
