// The capability part's module-configuration block, read only inside itself.
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_module_config.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds a small module-configuration block by hand and checks how the analyzer follows the
// offsets in it to the manufacturer's ids, name and versions. put16 writes the big-endian offset
// words and block() lays out a valid block, which the tests use as it is, patch or cut. A zero
// offset must count as an absent section, while an offset or section that leaves the block must
// give a format error.
void put16(std::vector<u8>& block, size_t at, u16 value)
{
    block[at] = static_cast<u8>(value >> 8);
    block[at + 1] = static_cast<u8>(value);
}

// Header (application at 16), application section (manufacturer at 48), manufacturer section.
std::vector<u8> block(const std::string& name)
{
    std::vector<u8> bytes(48 + NFA_MC_MANF_VERSION_SIZE, 0);
    // Both words count from the start of the block, not from the section that holds them: the one
    // at 14 points to 16, the one at 16 + 28 = 44 points to 48.
    put16(bytes, 14, 16);
    put16(bytes, 16 + 28, 48);
    u8* manf = bytes.data() + 48;
    std::memcpy(manf + 4, "Velkor\0\0", 8);
    std::memcpy(manf + 12, "ModelA\0\0", 8);
    std::memcpy(manf + 148, name.data(), name.size());
    // Each version is one byte major, one byte minor, two bytes bugfix and four bytes build, high
    // byte first.
    const u8 software[8] = {1, 2, 0, 3, 0, 0, 0, 4};
    const u8 firmware[8] = {2, 3, 0x01, 0x04, 0, 0, 0, 7};
    std::memcpy(manf + 276, software, 8);
    std::memcpy(manf + 284, firmware, 8);
    return bytes;
}

TEST(NfaModuleConfigTest, ReadsTheManufacturerVersion)
{
    std::vector<u8> bytes = block("Stagebox");
    nfa_cap_part_info_t info{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(nfa_mc_analyze_cap_part(bytes.data(), bytes.size(), &info), 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::memcmp(info.manf_id, "Velkor\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(info.manf_model_id, "ModelA\0\0", 8), 0);
    EXPECT_STREQ(info.model_name, "Stagebox");
    EXPECT_EQ(info.manf_firmware_version.major, 2);
    EXPECT_EQ(info.manf_firmware_version.minor, 3);
    // The bytes 0x01, 0x04 give 1 * 256 + 4 = 260; read in the wrong order they would give 1025.
    EXPECT_EQ(info.manf_firmware_version.bugfix, 260);
    // The block holds builds 4 and 7 and the log prints them, yet the build fields of the record
    // stay 0.
    EXPECT_EQ(info.manf_firmware_build, 0u);
    EXPECT_EQ(info.manf_software_version.bugfix, 3);
    EXPECT_EQ(info.manf_software_build, 0u);
    EXPECT_EQ(log, "[ovkchk] manf_id=56656C6B6F720000, model_id=4D6F64656C410000, model_name=Stagebox, "
                   "sw_ver=1.2.3.4, fw_ver=2.3.260.7\n");
}

TEST(NfaModuleConfigTest, LongModelNamesAreCutTo31Characters)
{
    std::vector<u8> bytes = block(std::string(40, 'x'));
    nfa_cap_part_info_t info{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(nfa_mc_analyze_cap_part(bytes.data(), bytes.size(), &info), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(info.model_name), std::string(31, 'x'));
}

TEST(NfaModuleConfigTest, WithoutApplicationSectionEverythingIsAbsent)
{
    std::vector<u8> bytes = block("x");
    put16(bytes, 14, 0);
    mc_buffer_view view{};
    view.block = bytes.data();
    view.size = bytes.size();
    // An absent section is not an error: the update succeeds and leaves null pointers, which
    // callers must test before use.
    EXPECT_TRUE(mc_buffer_update_ptrs(&view));
    EXPECT_EQ(view.application, nullptr);
    EXPECT_EQ(view.audio, nullptr);
    EXPECT_EQ(view.manf_version, nullptr);
    nfa_cap_part_info_t info{};
    // The 0xAA filling proves that the analyzer clears the whole record itself, even when it finds
    // no version to copy.
    std::memset(&info, 0xAA, sizeof(info));
    testing::internal::CaptureStdout();
    EXPECT_EQ(nfa_mc_analyze_cap_part(bytes.data(), bytes.size(), &info), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ovkchk] No manufacturer version information are exist.\n");
    nfa_cap_part_info_t zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0);
}

struct OutsideCase {
    const char* name;
    size_t cut;    // bytes kept
    size_t wordAt; // 0: none changed
    u16 word;
};

void PrintTo(const OutsideCase& row, std::ostream* out)
{
    *out << row.name;
}

class NfaModuleConfigOutsideTest : public testing::TestWithParam<OutsideCase> {};

TEST_P(NfaModuleConfigOutsideTest, PointingOutsideThePartIsAFormatError)
{
    std::vector<u8> bytes = block("x");
    if (GetParam().wordAt != 0) {
        // The patch comes before the cut because put16 writes without a bounds check and needs the
        // full block.
        put16(bytes, GetParam().wordAt, GetParam().word);
    }
    bytes.resize(GetParam().cut);
    nfa_cap_part_info_t info{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(nfa_mc_analyze_cap_part(bytes.data(), bytes.size(), &info), NFA_ERR_OVK_FORMAT);
    testing::internal::GetCapturedStdout();
}

// Cut at 10, the block ends before the word at 14; cut at 40, before the word at 44. Offset 400
// starts past a 340-byte part. Cut at 300, the manufacturer section keeps 252 bytes and loses the
// versions at 276 and 284. An audio section at 335 has just 5 bytes left.
INSTANTIATE_TEST_SUITE_P(Table, NfaModuleConfigOutsideTest,
                         testing::Values(OutsideCase{"HeaderCut", 10, 0, 0},
                                         OutsideCase{"ApplicationPastPart", 340, 14, 400},
                                         OutsideCase{"ManufacturerOffsetWordCut", 40, 0, 0},
                                         OutsideCase{"ManufacturerSectionShort", 300, 0, 0},
                                         OutsideCase{"AudioOffsetsOutside", 340, 16 + 12, 335}),
                         [](const testing::TestParamInfo<OutsideCase>& param) { return param.param.name; });

TEST(NfaModuleConfigTest, IdText)
{
    // The zero byte must print as 00 and not end the text, so the 0xAB behind it still shows.
    const u8 id[8] = {0x56, 0x65, 0x6C, 0x6B, 0x6F, 0x72, 0, 0xAB};
    EXPECT_STREQ(nfa_mc_ovkId_to_str(id), "56656C6B6F7200AB");
}

} // namespace
