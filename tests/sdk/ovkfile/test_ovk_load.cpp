// Loading module firmware files written by the python3 generator: sound files load with the
// fields the generator's own reader finds, and every damaged file gets its status without a read
// outside the bytes held (the sanitizer run watches).
#include "OvkSamples.h"

#include "ovkfile/lib_crc32.h"
#include "ovkfile/ovk_file.h"

#include <cstring>
#include <memory>

using namespace ovktest;

namespace {

// A file made by ovk_new goes back through ovk_free, also when the load failed or never took
// place.
struct OvkDeleter {
    void operator()(ovk_file* file) const { ovk_free(file); }
};
using OvkPtr = std::unique_ptr<ovk_file, OvkDeleter>;

// EXPECT is used because the ASSERT macros return without a value and so do not compile in a
// function that returns one.
OvkPtr newFile()
{
    ovk_file* file = nullptr;
    EXPECT_EQ(ovk_new(&file), ZUP_ERR_SUCCESS);
    return OvkPtr(file);
}

// The caller gets the file whatever the status. Without out it is freed on return, so each damaged
// sample also tests that a failed load can be freed.
zup_error_t load(const std::string& name, OvkPtr* out = nullptr)
{
    OvkPtr file = newFile();
    const zup_error_t status = ovk_load(file.get(), Samples::get().path(name).c_str());
    if (out)
        *out = std::move(file);
    return status;
}

std::vector<std::string> sampleNames()
{
    std::vector<std::string> names;
    for (const auto& entry : Samples::get().expected()) {
        // The length test comes first: for a name shorter than 4 characters the unsigned
        // subtraction would wrap and compare would throw. It also drops a bare ".ovk", which would
        // leave an empty test name.
        if (entry.first.size() > 4 && entry.first.compare(entry.first.size() - 4, 4, ".ovk") == 0)
            names.push_back(entry.first);
    }
    return names;
}

class OvkSampleLoad : public testing::TestWithParam<std::string> {};

} // namespace

TEST(Crc32, CheckValueAndSplitUpdates)
{
    const char digits[] = "123456789";
    // 0xCBF43926 is the standard check value of CRC-32 for these nine digits.
    EXPECT_EQ(lib_crc32_finalize(lib_crc32_large_update(lib_crc32_init(), digits, 9)), 0xCBF43926u);
    // Feeding 4 and then 5 bytes must equal one run over 9. The running value goes from update to
    // update, and finalize is applied once, at the end.
    uint32_t crc = lib_crc32_large_update(lib_crc32_init(), digits, 4);
    crc = lib_crc32_large_update(crc, digits + 4, 5);
    EXPECT_EQ(lib_crc32_finalize(crc), 0xCBF43926u);
    // With no data, the final inversion undoes the initial all-ones value and leaves 0.
    EXPECT_EQ(lib_crc32_finalize(lib_crc32_init()), 0u);
    // Mirrors the given number of low bits: over 8 bits, bit 0 moves to bit 7, giving 0x80. Over 1
    // bit only bit 0 of 0x6 counts, and that is 0. The last pair are the two bit orders of the
    // CRC-32 polynomial.
    EXPECT_EQ(lib_crc32_large_reflect(0x1, 8), 0x80u);
    EXPECT_EQ(lib_crc32_large_reflect(0x6, 1), 0u);
    EXPECT_EQ(lib_crc32_large_reflect(0xEDB88320u, 32), 0x04C11DB7u);
}

TEST_P(OvkSampleLoad, GivesTheStatusTheGeneratorPredicts)
{
    EXPECT_EQ(statusName(load(GetParam())), Samples::get().expected().at(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Generated, OvkSampleLoad, testing::ValuesIn(sampleNames()),
                         [](const testing::TestParamInfo<std::string>& paramInfo) {
                             std::string name = paramInfo.param.substr(0, paramInfo.param.size() - 4);
                             // Anything but letters and digits becomes an underscore to suit
                             // GoogleTest. Two sample names that differ only in punctuation would
                             // end up equal, which it refuses. The cast is needed because isalnum
                             // is undefined for negative char values.
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(OvkLoad, VersionThreeHoldsWhatTheGeneratorsReaderFinds)
{
    OvkPtr file;
    ASSERT_EQ(load("v3_sound.ovk", &file), ZUP_ERR_SUCCESS);
    // The generator reads the file with its own code, so loader and reader have to agree without
    // sharing a mistake. Its values are text, hence the to_string calls below.
    const Fields fields = readWithGenerator("check", Samples::get().path("v3_sound.ovk"));
    EXPECT_EQ(ovk_get_version(file.get()), 3u);
    EXPECT_EQ(ovk_get_version_minor(file.get()), 1u);
    EXPECT_EQ(std::to_string(ovk_get_device_code(file.get())), one(fields, "device"));
    EXPECT_EQ(std::to_string(ovk_get_product_version(file.get())), one(fields, "product"));
    EXPECT_EQ(std::to_string(ovk_get_crc(file.get())), one(fields, "crc"));
    EXPECT_EQ(std::to_string(ovk_get_header_crc(file.get())), one(fields, "header_crc"));
    EXPECT_EQ(std::memcmp(ovk_get_mfgc_id(file.get()), "VELKOR01", 8), 0);

    const auto parts = all(fields, "part");
    const uint32_t header_size = static_cast<uint32_t>(std::stoul(one(fields, "header_size")));
    // An ASSERT, because the loop indexes parts and then trusts both counts to be the same. Each
    // part line holds id, release, offset and size, in that order.
    ASSERT_EQ(ovk_count_parts(file.get()), parts.size());
    uint32_t firm_size = 0;
    for (uint32_t i = 0; i < parts.size(); ++i) {
        uint32_t id = 0, offset = 0, size = 0, release = 0;
        const char* path = nullptr;
        ASSERT_EQ(ovk_get_part_details(file.get(), i, &id, &path, &offset, &size, &release), ZUP_ERR_SUCCESS);
        EXPECT_EQ(std::to_string(id), parts[i][0]);
        EXPECT_EQ(std::to_string(release), parts[i][1]);
        // The file stores offsets counted from the end of the header, while the loader hands out
        // absolute ones. With a header of 200 bytes, a stored 40 comes back as 240.
        EXPECT_EQ(offset, header_size + std::stoul(parts[i][2])) << "absolute offset of part " << i;
        EXPECT_EQ(std::to_string(size), parts[i][3]);
        // The data of a loaded part stays in the container, so its path is that of the .ovk file
        // and the absolute offset leads to the bytes.
        EXPECT_STREQ(path, Samples::get().path("v3_sound.ovk").c_str());
        firm_size += size;
    }
    EXPECT_EQ(ovk_get_firm_size(file.get()), firm_size);
    // Positions count from 0, so 3 is refused here, even though no output is asked for.
    EXPECT_EQ(ovk_get_part_details(file.get(), 3, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZUP_ERR_INVALIDPARAMETER);
    ASSERT_EQ(ovk_count_models(file.get()), 2u);
    // Ids are 8 bytes, padded with zeros and compared in full, so the last byte is part of the id.
    const uint8_t model[8] = {'H', 'A', 'L', 'V', '-', 'M', '1', 0};
    EXPECT_TRUE(ovk_does_model_support_part(file.get(), model, 2));
    const uint8_t other[8] = {'X', 0, 0, 0, 0, 0, 0, 0};
    // Preset to something other than the wildcard, so the comparison below shows that the call
    // wrote the id of the model that matched.
    uint8_t matching[8] = {1};
    // Only the wildcard model takes part 0 for an unknown model.
    EXPECT_TRUE(ovk_does_model_support_part_with_model(file.get(), other, 0, matching));
    EXPECT_TRUE(ovk_model_id_equal(matching, OVK_MODEL_ID_ANY));
    // The wildcard has its own set of parts like any other model. Part 1 is not in it, so an
    // unknown model is refused there.
    EXPECT_FALSE(ovk_does_model_support_part(file.get(), other, 1));
}

// This format supplies no release, manufacturer or model of its own to the loader's result, so
// they read as 0, the any-manufacturer id and one wildcard model. Callers can then treat both
// versions alike.
TEST(OvkLoad, VersionTwoGetsOneWildcardModelForEveryPart)
{
    OvkPtr file;
    ASSERT_EQ(load("v2_sound.ovk", &file), ZUP_ERR_SUCCESS);
    const Fields fields = readWithGenerator("v2", Samples::get().path("v2_sound.ovk"));
    EXPECT_EQ(ovk_get_version(file.get()), 2u);
    EXPECT_EQ(ovk_get_version_minor(file.get()), 0u);
    EXPECT_EQ(std::to_string(ovk_get_crc(file.get())), one(fields, "checksum"));
    EXPECT_TRUE(ovk_model_id_equal(ovk_get_mfgc_id(file.get()), OVK_MFGC_ID_ANY));
    const auto parts = all(fields, "part");
    ASSERT_EQ(ovk_count_parts(file.get()), parts.size());
    for (uint32_t i = 0; i < parts.size(); ++i) {
        // Release starts at 1, so the 0 checked below must have been stored by the call.
        uint32_t id = 0, offset = 0, size = 0, release = 1;
        ASSERT_EQ(ovk_get_part_details(file.get(), i, &id, nullptr, &offset, &size, &release), ZUP_ERR_SUCCESS);
        EXPECT_EQ(std::to_string(id), parts[i][0]);
        EXPECT_EQ(release, 0u);
        // Offsets are compared as they stand: no header size is added, unlike in version 3.
        EXPECT_EQ(std::to_string(offset), parts[i][2]);
        EXPECT_EQ(std::to_string(size), parts[i][3]);
    }
    ASSERT_EQ(ovk_count_models(file.get()), 1u);
    for (uint32_t position = 0; position < 3; ++position)
        EXPECT_TRUE(ovk_does_model_support_part(file.get(), OVK_MODEL_ID_ANY, position));
    // The wildcard covers just the positions that exist: 0 to 2 are set, and 3 is not.
    EXPECT_FALSE(ovk_does_model_support_part(file.get(), OVK_MODEL_ID_ANY, 3));
}

// The parts outnumber the 32 positions checked. A mask built as (1 << count) - 1 would shift a
// 32-bit value by 36, which C leaves undefined, so large counts need a case of their own.
TEST(OvkLoad, VersionTwoOfThirtySixPartsSetsEveryMaskBit)
{
    OvkPtr file;
    ASSERT_EQ(load("v2_36_parts.ovk", &file), ZUP_ERR_SUCCESS);
    EXPECT_EQ(ovk_count_parts(file.get()), 36u);
    for (uint32_t position = 0; position < 32; ++position)
        EXPECT_TRUE(ovk_does_model_support_part(file.get(), OVK_MODEL_ID_ANY, position)) << position;
}

// The header checksum belongs to minor version 1. For minor version 0 it is not checked and reads
// as 0, so 0 does not mean that a check passed.
TEST(OvkLoad, MinorVersionZeroSkipsTheHeaderCrc)
{
    OvkPtr file;
    ASSERT_EQ(load("v3_minor0.ovk", &file), ZUP_ERR_SUCCESS);
    EXPECT_EQ(ovk_get_version_minor(file.get()), 0u);
    EXPECT_EQ(ovk_get_header_crc(file.get()), 0u);
}

TEST(OvkLoad, MissingFileAndSecondLoadGiveNoMemory)
{
    OvkPtr file = newFile();
    // A file that cannot be opened is reported as out of memory, the same status as a second load.
    // The handle stays usable, as the next load shows.
    EXPECT_EQ(ovk_load(file.get(), (Samples::get().folder() + "/none.ovk").c_str()), ZUP_ERR_NOMEMORY);
    ASSERT_EQ(ovk_load(file.get(), Samples::get().path("v3_sound.ovk").c_str()), ZUP_ERR_SUCCESS);
    // A handle takes one file in its life here; loading another needs a new handle.
    EXPECT_EQ(ovk_load(file.get(), Samples::get().path("v3_sound.ovk").c_str()), ZUP_ERR_NOMEMORY);
}

TEST(OvkBuild, PartsAndModelsByHand)
{
    testsupport::TempDir folder;
    ASSERT_TRUE(testsupport::writeFile(folder.file("image.bin"), std::string(5000, 'i')));
    OvkPtr file = newFile();
    EXPECT_EQ(ovk_get_firm_size(file.get()), 0u);
    ASSERT_EQ(ovk_create_header(file.get(), 11, 0x01000000, OVK_MFGC_ID_ANY), ZUP_ERR_SUCCESS);
    EXPECT_EQ(ovk_get_version(file.get()), 3u);
    EXPECT_EQ(ovk_get_version_minor(file.get()), 1u);
    // The 99 lets the check after the successful add prove that seq was written with the new
    // part's position, which counts from 0.
    uint32_t seq = 99;
    // A part whose image is missing is refused as a whole: the count stays 0, so the next add
    // still gets position 0.
    EXPECT_EQ(ovk_add_part(file.get(), 1, 0, folder.file("missing.bin").c_str(), &seq), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(ovk_count_parts(file.get()), 0u);
    ASSERT_EQ(ovk_add_part(file.get(), 1, 0x01020304, folder.file("image.bin").c_str(), &seq), ZUP_ERR_SUCCESS);
    EXPECT_EQ(seq, 0u);
    EXPECT_EQ(ovk_get_firm_size(file.get()), 5000u);
    const uint8_t model[8] = {'M', '1'};
    ASSERT_EQ(ovk_create_model(file.get(), model), ZUP_ERR_SUCCESS);
    // Model ids are unique within a file, so a second create with the same id fails and leaves the
    // first in place.
    EXPECT_EQ(ovk_create_model(file.get(), model), ZUP_ERR_INVALIDDATA);
    // Position 33 sets bit 33 mod 32 = 1, which is why part 1 then reads as supported and part 0
    // does not.
    EXPECT_EQ(ovk_attach_model_to_part(file.get(), model, 33), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(ovk_does_model_support_part(file.get(), model, 1));
    EXPECT_FALSE(ovk_does_model_support_part(file.get(), model, 0));
    const uint8_t unknown[8] = {'Z'};
    EXPECT_EQ(ovk_attach_model_to_part(file.get(), unknown, 0), ZUP_ERR_INVALIDPARAMETER);
    // There is no wildcard model to rename yet, so this fails. Once one is created below, the same
    // call succeeds, and removing the model by its new id proves the rename.
    EXPECT_EQ(ovk_update_zero_model_id(file.get(), unknown), ZUP_ERR_INVALIDDATA);
    EXPECT_EQ(ovk_remove_model(file.get(), model), ZUP_ERR_SUCCESS);
    EXPECT_EQ(ovk_remove_model(file.get(), model), ZUP_ERR_INVALIDPARAMETER);
    ASSERT_EQ(ovk_create_model(file.get(), OVK_MODEL_ID_ANY), ZUP_ERR_SUCCESS);
    EXPECT_EQ(ovk_update_zero_model_id(file.get(), unknown), ZUP_ERR_SUCCESS);
    EXPECT_EQ(ovk_remove_model(file.get(), unknown), ZUP_ERR_SUCCESS);
}

TEST(OvkNames, TablesAndLookups)
{
    const uint8_t tevel[8] = {'T', 'e', 'v', 'e', 'l'};
    const uint8_t nobody[8] = {'N', 'o', 'b', 'o', 'd', 'y'};
    // This id fills all 8 bytes and has no terminator, so the lookup must compare by length and
    // not as a C string.
    const uint8_t selkie[8] = {'S', 'l', 'k', '2', 'L', 'X', '7', '5'};
    EXPECT_EQ(ovk_dev_id_to_devcode(tevel), 11u);
    EXPECT_EQ(ovk_dev_id_to_devcode(selkie), 16u);
    // Code 0 stands for no device: an unknown id, the wildcard id and null all give it.
    EXPECT_EQ(ovk_dev_id_to_devcode(nobody), 0u);
    EXPECT_EQ(ovk_dev_id_to_devcode(OVK_MODEL_ID_ANY), 0u);
    EXPECT_EQ(ovk_dev_id_to_devcode(nullptr), 0u);
    EXPECT_STREQ(ovk_devcode_to_name(11), "tevel");
    EXPECT_STREQ(ovk_devcode_to_friendly_name(11), "Orvik-HY");
    EXPECT_STREQ(ovk_devcode_to_friendly_name(20), "Pavane4X");
    EXPECT_STREQ(ovk_devcode_to_name(21), "unknown");
    EXPECT_STREQ(ovk_devcode_to_friendly_name(99), "Unknown");
    EXPECT_EQ(ovk_name_to_devcode("pavane4x"), 20u);
    EXPECT_EQ(ovk_name_to_devcode("none"), 0u);
    EXPECT_STREQ(ovk_part_id_to_name(9), "cap1");
    EXPECT_STREQ(ovk_part_id_to_name(14), "capu");
    EXPECT_STREQ(ovk_part_id_to_name(21), "datau");
    // 22 is the first id past the table and also what an unknown name gives, so an id from a name
    // must be tested against it before use.
    EXPECT_STREQ(ovk_part_id_to_name(22), "unknown");
    EXPECT_STREQ(ovk_part_id_to_name(1000), "unknown");
    EXPECT_EQ(ovk_part_name_to_id("flashlayout"), 15u);
    EXPECT_EQ(ovk_part_name_to_id("nothing"), 22u);
    uint8_t a = 0, b = 0, c = 0, d = 0;
    orvik_version8888_expand(0x01020304, &a, &b, &c, &d);
    // The highest byte comes out first: 1 * 1000 + 2 * 100 + 3 * 10 + 4 is 1234, and any swapped
    // pair would change the sum.
    EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 1234);
    // Eight bytes take two digits each, plus the terminator: 17. The returned 16 leaves the
    // terminator out. 'V' is 0x56, so the text begins with "56".
    char hex[17];
    EXPECT_EQ(ovk_dump_mfgc_id(hex, reinterpret_cast<const uint8_t*>("VELKOR01")), 16);
    EXPECT_STREQ(hex, "56454c4b4f523031");
}
