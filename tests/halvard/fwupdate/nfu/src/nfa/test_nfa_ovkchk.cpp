// The module firmware file check against files written by an independent writer
// (ovk_writer.py): valid files of both formats and one mutation per refusal.
#include "NfaTestKit.h"

#include "TempDir.h"
#include "TestProcess.h"
#include "fwupdate/nfu/src/nfa/nfa_ovkchk.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the module firmware file check with files that a python script writes into a temporary
// folder. check() runs the checker on one file by name and captures its log, and the tests compare
// the result code, the log lines and the filled OvkFileInfo. That record then feeds the filter,
// the model extraction and the device fit, which is why those tests first need a file that checks
// as valid. The tests at the end call the id comparison, the in-memory check and the CRC directly,
// without written files.
const u8 kModelA[8] = {'M', 'o', 'd', 'e', 'l', 'A', 0, 0};
const u8 kModelB[8] = {'M', 'o', 'd', 'e', 'l', 'B', 0, 0};
const u8 kModelC[8] = {'M', 'o', 'd', 'e', 'l', 'C', 0, 0};
const u8 kZero[8] = {};

class OvkFiles : public testing::Test {
protected:
    // GoogleTest calls this once for each suite built on this fixture, so the tests of a suite
    // share the files and must not change them. The folder has to exist before write passes its
    // path to the script.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<testsupport::TempDir>();
        write({});
    }

    // Writes the small files, or with "--big" the two at the size limit.
    static void write(const std::string& option)
    {
        std::vector<std::string> argv{testsupport::python3(), nfatest::ovkWriterScript(), s_folder->path()};
        if (!option.empty()) {
            argv.push_back(option);
        }
        testsupport::ProcessResult written = testsupport::runProcess(argv);
        // A failure here ends write alone, not the test that called it; the script's error output
        // goes into the message.
        ASSERT_EQ(written.exitCode, 0) << written.err;
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    // Checks a written file; the log lines of the check go into *log.
    static int check(const std::string& name, OvkFileInfo* info, std::string* log = nullptr)
    {
        std::wstring path = nfatest::wide(s_folder->file(name + ".ovk"));
        // GoogleTest allows one stdout capture at a time, so a test must not call check while a
        // capture of its own is open.
        testing::internal::CaptureStdout();
        int result = nfa_ovkchk_ovkfile(path.c_str(), info);
        std::string out = testing::internal::GetCapturedStdout();
        if (log != nullptr) {
            *log = out;
        }
        return result;
    }

    // Static because SetUpTestSuite runs before a fixture object exists. The derived suites share
    // this one pointer, and each suite puts a new folder in it.
    static std::unique_ptr<testsupport::TempDir> s_folder;
};

std::unique_ptr<testsupport::TempDir> OvkFiles::s_folder;

struct CheckCase {
    const char* file;
    int result;
    const char* logLine; // a line the check logs, or ""
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.file;
}

class NfaOvkCheckTest : public OvkFiles, public testing::WithParamInterface<CheckCase> {};

TEST_P(NfaOvkCheckTest, ResultAndLog)
{
    const CheckCase& c = GetParam();
    OvkFileInfo info;
    std::string log;
    EXPECT_EQ(check(c.file, &info, &log), c.result) << log;
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    // infoExist must agree with the result code: 1 after a valid file, 0 after any refusal,
    // including a file that can't be found. The log has to state the same value in both cases.
    EXPECT_EQ(info.infoExist, c.result == 0 ? 1 : 0);
    EXPECT_NE(log.find(std::string("infoExist:") + (c.result == 0 ? "1" : "0")), std::string::npos);
}

// A refusal row needs both the code and the log text, since many mutations share
// NFA_ERR_OVK_FORMAT and only the text shows that the intended test refused the file. In
// v3_mask_past_parts, for example, mask 0004 is bit 2 and so names a third part, while the file
// has two part descriptors, bits 0 and 1. In v2_longer_than_parts one extra byte, 61 against 60,
// is enough for a refusal.
const CheckCase kCheckCases[] = {
    {"v3_valid", 0, "[ovkchk] part descriptor:2\n  part_id:0009"},
    {"v3_zero_manf", 0, ""},
    {"v3_two_fpga_parts", 0, ""},
    {"v2_valid", 0, "[ovkchk] Header Length is [64].\n"},
    {"v2_no_cap", 0, "[ovkchk] No capability part is exist in v2 format.\n"},
    {"not_there", NFA_ERR_OVK_NOT_FOUND, "[ovkchk] Start checking ovk file ["},
    {"v3_bad_magic", NFA_ERR_OVK_FORMAT, "[ovkchk] Magic string error. [CORX] Must be [CORV].\n"},
    {"short_magic", NFA_ERR_OVK_FORMAT, "Magic string error."},
    {"v3_bad_version", NFA_ERR_OVK_FORMAT, "[ovkchk] Header Version [00000004] illegal.\n"},
    {"v3_device_code_8", NFA_ERR_OVK_DEVICE_ID, "[ovkchk] Device Code [00000008] illegal.\n"},
    {"v3_other_maker", NFA_ERR_OVK_MANF_ID, "[ovkchk] Manufacturer ID error. [4F74686572000000]\n"},
    {"v3_crc", NFA_ERR_OVK_CHKSUM, "[ovkchk] CRC error. In header:["},
    {"v3_zero_pd", NFA_ERR_OVK_FORMAT, "[ovkchk] Zero descriptors. Pd:0 Md:1\n"},
    {"v3_17_pd", NFA_ERR_OVK_FORMAT, "[ovkchk] Too many descriptors. Pd:17 Md:1\n"},
    {"v3_pd_overlaps_md", NFA_ERR_OVK_FORMAT, "[ovkchk] Descriptors Error (End of PD and Start of MD).\n"},
    {"v3_md_past_header", NFA_ERR_OVK_FORMAT, "[ovkchk] Descriptors Error (End of MD and Header Length).\n"},
    {"v3_unknown_part", NFA_ERR_OVK_FORMAT, "[ovkchk] Unknown part_id [00000005] in part descriptor No.1.\n"},
    {"v3_two_cap_parts", NFA_ERR_OVK_FORMAT, "[ovkchk] Duplicate part_id [00000009] in model descriptor for "},
    {"v3_mask_past_parts", NFA_ERR_OVK_FORMAT, "[ovkchk] part_mask 0004 in MD (0) exceeds the number of PD (2).\n"},
    {"v3_cap_other_maker", NFA_ERR_OVK_FORMAT, " is different from V3 header [56656C6B6F720000]\n"},
    {"v3_cap_other_model", NFA_ERR_OVK_FORMAT, " is different from model description [4D6F64656C410000]\n"},
    {"v3_cut_after_header", NFA_ERR_OVK_FORMAT, "[ovkchk] Part descriptor 0 lies outside the file.\n"},
    {"v3_cap_past_end", NFA_ERR_OVK_FORMAT, "lies outside the file"},
    {"v3_section_past_part", NFA_ERR_OVK_FORMAT, "[ovkchk] Section offset outside the capability part"},
    {"v2_zero_parts", NFA_ERR_OVK_FORMAT, "[ovkchk] Part number [0] is illegal.\n"},
    {"v2_header_length", NFA_ERR_OVK_FORMAT, "[ovkchk] Part number [1] is not match with header length [44].\n"},
    {"v2_gap", NFA_ERR_OVK_FORMAT, "[ovkchk] PartOffset of part:[1] is not match the end of the former part."},
    {"v2_not_at_zero", NFA_ERR_OVK_FORMAT, "Offset:[00000002] End:[00000000]\n"},
    {"v2_longer_than_parts", NFA_ERR_OVK_FORMAT,
     "[ovkchk] The length of file is not match header information. "
     "Real:[61] Header:[60]\n"},
    {"v2_checksum", NFA_ERR_OVK_CHKSUM, "[ovkchk] Checksum error. In header:["},
    {"v2_device_code", NFA_ERR_OVK_DEVICE_ID, "[ovkchk] Device Code [00000007] illegal.\n"},
    {"v2_unknown_part", NFA_ERR_OVK_FORMAT, "[ovkchk] Unknown part_id:[00000003] in part No.0\n"},
    {"v2_part_past_end", NFA_ERR_OVK_FORMAT, "lies outside the file"},
    {"header_only_v2", NFA_ERR_OVK_FORMAT, "[ovkchk] File is shorter than its header. Size:20\n"},
};

// The file name doubles as the test name, so a file can have one row only and its name must keep
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, NfaOvkCheckTest, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& param) { return param.param.file; });

using NfaOvkFileTest = OvkFiles;

TEST_F(NfaOvkFileTest, EightMebibytesAreReadOneByteMoreIsRefused)
{
    // The big files are written here and not in the suite setup, so the other suites don't pay for
    // them. The limit is inclusive: 8 * 1024 * 1024 = 8388608 bytes pass, 8388609 are refused with
    // a code of their own.
    write("--big");
    OvkFileInfo info;
    std::string log;
    EXPECT_EQ(check("v2_exactly_8mib", &info), 0);
    EXPECT_EQ(check("v2_over_8mib", &info, &log), NFA_ERR_OVK_SIZE);
    EXPECT_NE(log.find("[ovkchk] File size (8388609) exceeds maximum limit.\n"), std::string::npos);
}

TEST_F(NfaOvkFileTest, Format3Information)
{
    OvkFileInfo info;
    ASSERT_EQ(check("v3_valid", &info), 0);
    EXPECT_EQ(info.format_version, 3u);
    EXPECT_EQ(info.flags, 0x55u);
    EXPECT_EQ(info.product_version.major, 1);
    EXPECT_EQ(info.product_version.minor, 4);
    EXPECT_EQ(info.product_version.bugfix, 2);
    EXPECT_EQ(std::memcmp(info.module_model_id, "Slky2\0\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(info.manf_id, "Velkor\0\0", 8), 0);
    ASSERT_EQ(info.model_count, 1);
    const OvkModelInfo& entry = info.models[0];
    EXPECT_EQ(std::memcmp(entry.manf_model_id, kModelA, 8), 0);
    // parts is a bit set with one bit for each kind of part the model uses, compared as a whole so
    // that an extra bit fails too.
    EXPECT_EQ(entry.parts, NFA_OVK_PART_IMAGE | NFA_OVK_PART_FPGAR3 | NFA_OVK_PART_CAP1);
    // Release versions: image 4.1.2 build 9, fpgar3 3.0.1 build 5.
    EXPECT_EQ(entry.orvik_software_version.major, 4);
    EXPECT_EQ(entry.orvik_software_version.bugfix, 2);
    EXPECT_EQ(entry.orvik_software_build, 9u);
    EXPECT_EQ(entry.orvik_firmware_version.major, 3);
    EXPECT_EQ(entry.orvik_firmware_build, 5u);
    // The manufacturer version comes from the capability part and carries build 0, while the image
    // and fpgar3 builds above are kept.
    EXPECT_EQ(entry.manf_firmware_version.bugfix, 260);
    EXPECT_EQ(entry.manf_firmware_build, 0u);
    EXPECT_EQ(info.path[0], L'/');
}

TEST_F(NfaOvkFileTest, Format2TakesTheMakerFromTheCapabilityPart)
{
    OvkFileInfo info;
    ASSERT_EQ(check("v2_valid", &info), 0);
    EXPECT_EQ(info.format_version, 2u);
    // Flags stay 0 for this format 2 file, whereas the format 3 file above delivers 0x55.
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(std::memcmp(info.manf_id, "Velkor\0\0", 8), 0);
    ASSERT_EQ(info.model_count, 1);
    EXPECT_EQ(std::memcmp(info.models[0].manf_model_id, kModelA, 8), 0);
    EXPECT_EQ(info.models[0].parts, NFA_OVK_PART_BOOT | NFA_OVK_PART_IMAGE | NFA_OVK_PART_CAP1);
    EXPECT_EQ(info.models[0].manf_software_version.major, 1);

    // The same record is used again, so the zero ids and versions also prove that nothing of
    // v2_valid is left. Without a capability part the file is still valid, but its maker and model
    // are unknown.
    ASSERT_EQ(check("v2_no_cap", &info), 0);
    EXPECT_EQ(std::memcmp(info.manf_id, kZero, 8), 0);
    EXPECT_EQ(std::memcmp(info.models[0].manf_model_id, kZero, 8), 0);
    EXPECT_EQ(info.models[0].manf_firmware_version.major, 0);
}

TEST_F(NfaOvkFileTest, AFailedCheckLeavesNothingOfAnEarlierFile)
{
    // The record is deliberately not reset between the calls: clearing it is the checker's duty.
    // One failure in format 3 and one in format 2 cover both paths.
    OvkFileInfo info;
    ASSERT_EQ(check("v3_valid", &info), 0);
    ASSERT_EQ(check("v3_cut_after_header", &info), NFA_ERR_OVK_FORMAT);
    EXPECT_EQ(info.infoExist, 0);
    ASSERT_EQ(check("v2_gap", &info), NFA_ERR_OVK_FORMAT);
    EXPECT_EQ(info.model_count, 0);
    EXPECT_EQ(std::memcmp(info.manf_id, kZero, 8), 0);
}

tag_nfa_override_t makeOverride(u8 flag, const u8* id)
{
    tag_nfa_override_t out{};
    out.flag = flag;
    // Copies eight bytes whatever the flag says, so id must point to a full id even when no
    // override is wanted.
    std::memcpy(out.value, id, 8);
    return out;
}

TEST_F(NfaOvkFileTest, FilterListsTheModelsOrFollowsTheOverride)
{
    OvkFileInfo info;
    ASSERT_EQ(check("v3_two_models", &info), 0);
    tag_nfa_dev_filter_info_t filter;
    testing::internal::CaptureStdout();
    // With the flag at 0 the value is ignored and the filter lists the file's models in file
    // order.
    tag_nfa_override_t none = makeOverride(0, kZero);
    ASSERT_EQ(nfa_ovkchk_get_filter(&none, &info, &filter), 0);
    EXPECT_EQ(filter.model_id_count, 2);
    EXPECT_EQ(std::memcmp(filter.manf_model_ids[0], kModelA, 8), 0);
    EXPECT_EQ(std::memcmp(filter.manf_model_ids[1], kModelB, 8), 0);
    EXPECT_EQ(std::memcmp(filter.module_model_id, "Slky2", 5), 0);

    // An override must name a model that the file contains; the file has A and B, so C is refused.
    tag_nfa_override_t toC = makeOverride(1, kModelC);
    EXPECT_EQ(nfa_ovkchk_get_filter(&toC, &info, &filter), NFA_ERR_FILTER_COND);
    tag_nfa_override_t toA = makeOverride(1, kModelA);
    ASSERT_EQ(nfa_ovkchk_get_filter(&toA, &info, &filter), 0);
    EXPECT_EQ(filter.model_id_count, 1);
    EXPECT_EQ(filter.override_flag, 1);
    // Under an override the filter holds one zero id, which the id comparison treats as a
    // wildcard: the file is chosen by the override, so the module's own model no longer narrows
    // the search.
    EXPECT_EQ(std::memcmp(filter.manf_model_ids[0], kZero, 8), 0);
    // A zero target could mean A or B, and the function refuses rather than picks one.
    tag_nfa_override_t toAny = makeOverride(1, kZero);
    EXPECT_EQ(nfa_ovkchk_get_filter(&toAny, &info, &filter), NFA_ERR_FILTER_COND);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ovkchk] No model descriptors for manf_model_id [4D6F64656C430000] is exist.\n"),
              std::string::npos);
    EXPECT_NE(log.find("[ovkchk] Target manf_model_id is WILDCARD, but 2 individual model descriptors are exist.\n"),
              std::string::npos);

    // A record with infoExist 0 is refused before its models are looked at, with a code different
    // from the one for a bad target.
    OvkFileInfo invalid{};
    EXPECT_EQ(nfa_ovkchk_get_filter(&none, &invalid, &filter), NFA_ERR_OVK_NOT_FOUND);
}

TEST_F(NfaOvkFileTest, ModelExtractionMergesWildcardAndExactEntries)
{
    OvkFileInfo info;
    ASSERT_EQ(check("v3_wildcard_and_a", &info), 0);
    OvkFileInfo one;
    ASSERT_EQ(nfa_ovkchk_grep_fileinfo(kModelA, &info, &one), 0);
    ASSERT_EQ(one.model_count, 1);
    // The merged entry carries the id that was asked for, not the zero id of the wildcard entry.
    EXPECT_EQ(std::memcmp(one.models[0].manf_model_id, kModelA, 8), 0);
    // 0x16 is 0x10 + 0x04 + 0x02, three parts gathered in one entry. The versions below must
    // survive the merge as well.
    EXPECT_EQ(one.models[0].parts, 0x16);
    EXPECT_EQ(one.models[0].orvik_software_version.major, 4);
    EXPECT_EQ(one.models[0].manf_firmware_version.bugfix, 260);

    ASSERT_EQ(check("v3_two_models", &info), 0);
    testing::internal::CaptureStdout();
    // Zero is refused because two models could match, C because none does; the code is the same
    // and the log tells them apart.
    EXPECT_EQ(nfa_ovkchk_grep_fileinfo(kZero, &info, &one), NFA_ERR_FILTER_COND);
    EXPECT_EQ(nfa_ovkchk_grep_fileinfo(kModelC, &info, &one), NFA_ERR_FILTER_COND);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ovkchk] Multiple (2) individual model descriptors are exist for WILDCARD manf_model_id.\n"),
              std::string::npos);
    EXPECT_NE(log.find("[ovkchk] No matched model descriptor is exist for manf_model_id:[4D6F64656C430000]\n"),
              std::string::npos);
}

struct FitCase {
    const char* name;
    const char* file; // "" for no valid file
    const char* moduleModel;
    const char* maker;
    const u8* model;
    u8 overrideFlag;
    const u8* overrideId;
    u16 flags;
};

void PrintTo(const FitCase& row, std::ostream* out)
{
    *out << row.name;
}

class NfaOvkFitTest : public OvkFiles, public testing::WithParamInterface<FitCase> {};

TEST_P(NfaOvkFitTest, FileFitFlags)
{
    const FitCase& c = GetParam();
    // Rows without a file keep this zeroed record, whose infoExist is 0, and so reach the 0x0001
    // flag.
    OvkFileInfo info{};
    if (c.file[0] != '\0') {
        ASSERT_EQ(check(c.file, &info), 0);
    }
    tag_nfa_param_device_info_t device{};
    // The record starts zeroed, so a short id gets the same zero padding as in the file: "Slky2"
    // is followed by zero bytes. The text is copied without its terminator and must fit the field.
    std::memcpy(device.model_id, c.moduleModel, std::strlen(c.moduleModel));
    std::memcpy(device.manf_id, c.maker, std::strlen(c.maker));
    std::memcpy(device.manf_model_id, c.model, 8);
    tag_nfa_override_t override_info = makeOverride(c.overrideFlag, c.overrideId);
    // The call returns 0 even when the file does not fit; callers have to read file_fit_flags to
    // learn that.
    EXPECT_EQ(nfa_ovkchk_devinfo(&override_info, &info, &device), 0);
    EXPECT_EQ(device.file_fit_flags, c.flags);
}

// Each mismatch has its own bit: 0x0001 no valid file, 0x0002 ambiguous wildcard target, 0x0010
// module model, 0x0020 maker, 0x0040 model not in the file. A zero maker in the file accepts a
// module of any maker. In the override row the module is model C, which the file lacks, but the
// override to B is compared instead and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, NfaOvkFitTest,
    testing::Values(
        FitCase{"Fits", "v3_two_models", "Slky2", "Velkor", kModelA, 0, kZero, 0},
        FitCase{"AnyMakerFile", "v3_zero_manf", "Slky2", "Other", kModelA, 0, kZero, 0},
        FitCase{"NoValidFile", "", "Slky2", "Velkor", kModelA, 0, kZero, 0x0001},
        FitCase{"OtherModuleModel", "v3_two_models", "Slky1", "Velkor", kModelA, 0, kZero, 0x0010},
        FitCase{"OtherMaker", "v3_valid", "Slky2", "Other", kModelA, 0, kZero, 0x0020},
        FitCase{"WildcardTargetAmbiguous", "v3_two_models", "Slky2", "Velkor", kZero, 0, kZero, 0x0002},
        FitCase{"ModelNotInFile", "v3_two_models", "Slky2", "Velkor", kModelC, 0, kZero, 0x0040},
        FitCase{"OverrideAimsAtAModelInTheFile", "v3_two_models", "Slky2", "Velkor", kModelC, 1, kModelB, 0},
        FitCase{"WildcardOnlyFileFitsAnyModel", "v3_wildcard_only", "Slky2", "Velkor", kModelC, 0, kZero, 0}),
    [](const testing::TestParamInfo<FitCase>& param) { return param.param.name; });

TEST(NfaOvkCheckIdsTest, MatchIdTreatsZeroAsWildcard)
{
    EXPECT_EQ(nfa_ovkchk_is_match_id(kModelA, kModelA), 1);
    // The wildcard works on either side, so the order of the arguments does not matter.
    EXPECT_EQ(nfa_ovkchk_is_match_id(kModelA, kZero), 1);
    EXPECT_EQ(nfa_ovkchk_is_match_id(kZero, kModelB), 1);
    EXPECT_EQ(nfa_ovkchk_is_match_id(kModelA, kModelB), 0);
}

TEST(NfaOvkCheckImageTest, ChecksAFileInMemory)
{
    // Twelve bytes with the right magic string but far too few for a header: the length has to be
    // tested before further fields are read.
    const u8 bytes[] = {'C', 'O', 'R', 'V', 0, 0, 0, 60, 0, 0, 0, 3};
    OvkFileInfo info;
    testing::internal::CaptureStdout();
    EXPECT_EQ(nfa_ovkchk_image(bytes, sizeof(bytes), L"memory", &info), NFA_ERR_OVK_FORMAT);
    EXPECT_EQ(nfa_ovkchk_image(nullptr, 0, L"memory", &info), NFA_ERR_OVK_FORMAT);
    testing::internal::GetCapturedStdout();
    // The version stays 0 after a refusal, although the last word of the bytes is 3.
    EXPECT_EQ(info.format_version, 0u);
}

TEST(NfaOvkCheckCrcTest, MatchesTheStandardCheckValue)
{
    const char* text = "123456789";
    // The update function neither sets the start value nor inverts the result. The caller passes
    // 0xFFFFFFFF first and complements at the end, which lets a CRC run over several pieces.
    EXPECT_EQ(~nfa_ovkchk_crc32_update(0xFFFFFFFFu, reinterpret_cast<const u8*>(text), 9), 0xCBF43926u);
}

} // namespace
