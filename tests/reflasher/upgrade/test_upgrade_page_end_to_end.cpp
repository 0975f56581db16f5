// The upgrade page end to end (UpgradePageRig.h): the finder, the TFTP worker and both upgrade
// handlers on their threads over the shared device set; the devices fetch with tftp-hpa and what
// they fetched is compared with the source. Also run under ThreadSanitizer.
#include "UpgradePageRig.h"

#include <sstream>

namespace {

using namespace upgradepagetest;

// "part ID OFFSET SIZE ..." lines of the reader: id and the part's bytes (hex).
std::vector<std::string> v1Parts(const std::string& listing)
{
    std::vector<std::string> parts;
    std::istringstream lines(listing);
    std::string word, id, offset, size, hex;
    while (lines >> word) {
        if (word == "part" && lines >> id >> offset >> size >> hex)
            parts.push_back(id + ":" + hex);
    }
    return parts;
}

// The same from the version-2 source: "part ID 0 ABSOLUTE-OFFSET SIZE" and the file's bytes.
std::vector<std::string> sourceParts(const std::string& listing, const std::string& file)
{
    static const char kHex[] = "0123456789abcdef";
    std::vector<std::string> parts;
    std::istringstream lines(listing);
    std::string word;
    while (lines >> word) {
        std::string id, zero;
        size_t offset = 0, size = 0;
        if (word != "part" || !(lines >> id >> zero >> offset >> size) || offset + size > file.size())
            continue;
        std::string hex;
        for (size_t i = offset; i < offset + size; ++i) {
            hex += kHex[static_cast<unsigned char>(file[i]) >> 4];
            hex += kHex[static_cast<unsigned char>(file[i]) & 0xF];
        }
        parts.push_back(id + ":" + hex);
    }
    return parts;
}

TEST_F(UpgradePageShow, FindsListsAndUpgradesBothFormsOfTheFile)
{
    startAll();
    if (IsSkipped() || HasFatalFailure())
        return;
    findDevices();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(2, grid()->GetNumberRows()) << boxes_.messages();
    EXPECT_EQ("qlm-335", cell(0, COL_NAME));
    EXPECT_EQ("qlm-340", cell(1, COL_NAME));
    EXPECT_EQ("Ready", cell(0, COL_STATUS));
    // The silent device's versions query: four times, then nothing more.
    EXPECT_EQ(4, queriesTo("qlm-mute", "0061"));

    selectAllAndStart();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return page_->state() != FrameUpgrade::UPGRADING; }, 60000))
        << boxes_.messages() << readService();
    EXPECT_EQ(FrameUpgrade::READY, page_->state()) << boxes_.messages();
    EXPECT_EQ("Update Done", cell(0, COL_STATUS));
    EXPECT_EQ("Update Done", cell(1, COL_STATUS));
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ(0u, boxes_.seen().back().message.find("2 devices have been upgraded.")) << boxes_.messages();
    EXPECT_EQ("Quit", rfltest::child<wxButton>(page_, "start")->GetLabel());

    // 0x75 to the 0x300 device naming the host, 9005 and abc.ovk; 0x71 naming abc_v1.ovk.
    const std::string& log = readService();
    EXPECT_NE(std::string::npos, log.find("\"file_block\": \"v3\", \"target\": \"qlm-340\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"file_block\": \"legacy\", \"target\": \"qlm-335\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"name\": \"abc.ovk\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"name\": \"abc_v1.ovk\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"port\": 9005")) << log;
    std::string source;
    ASSERT_TRUE(testsupport::readFile(chosen_, &source));
    EXPECT_EQ(source, fetched("qlm-340"));
    // The version-1 rewrite, read by the independent reader, holds the source's parts.
    ASSERT_TRUE(testsupport::writeFile(keep_.path() + "/v1.ovk", fetched("qlm-335")));
    const auto v1 =
        testsupport::runProcess({testsupport::python3(), testsupport::sourcePath("tests/sdk/ovkfile/ovk_gen.py"), "v1",
                                 keep_.path() + "/v1.ovk"});
    const auto v2 = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/sdk/ovkfile/ovk_gen.py"), "v2", chosen_});
    ASSERT_EQ(0, v1.exitCode) << v1.err;
    EXPECT_NE(std::string::npos, v1.out.find("version 1\n")) << v1.out;
    EXPECT_EQ(sourceParts(v2.out, source), v1Parts(v1.out)) << v1.out;
    // Nothing left in the temporary folder.
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(tmp_.path() + "/abc.ovk")));
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(tmp_.path() + "/abc_v1.ovk")));
}

} // namespace
