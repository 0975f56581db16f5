// Transfers with tftp-hpa's client (and curl's): downloads straight from the package, uploads of new
// files.
#include "KovarServerFixture.h"
#include "PrivateNetwork.h"
#include "QtTestLoop.h"

#include <ostream>

namespace {

class TftpHpaTest : public KovarServerTest {
protected:
    void SetUp() override
    {
        // The client resolves "::1" only when some IPv6 address other than loopback exists
        // (address configuration check); this namespace has nothing but lo.
        static const bool added = testsupport::addLoopbackAddress("fd00:6b76::1/128");
        ASSERT_TRUE(added);
        KovarServerTest::SetUp();
    }

    testsupport::ProcessResult tftp(const std::string& command, const std::string& first, const std::string& second)
    {
        return qttest::runWhileSpinning(
            {"tftp", "-6", "-m", "binary", "::1", std::to_string(serverPort()), "-c", command, first, second});
    }
};

struct FetchCase {
    const char* requested;
    const char* entry;
};

void PrintTo(const FetchCase& c, std::ostream* os)
{
    *os << c.requested;
}

class TftpHpaFetchTest : public TftpHpaTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(TftpHpaFetchTest, FileComesFromThePackageByteForByte)
{
    const std::string local = tmp.file("fetched");
    const auto result = tftp("get", GetParam().requested, local);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(fileContent(local), packageFiles[GetParam().entry]);
    EXPECT_TRUE(waitUntilIdle());
    EXPECT_FALSE(servedExists(GetParam().entry)) << "the extracted copy is removed";
    EXPECT_FALSE(servedExists(GetParam().requested));
}

INSTANTIATE_TEST_SUITE_P(Names, TftpHpaFetchTest,
                         ::testing::Values(FetchCase{"main.bin", "main.bin"}, FetchCase{"MAIN.BIN", "main.bin"},
                                           FetchCase{"fw/kovar.bin", "fw/kovar.bin"},
                                           FetchCase{"FW/Kovar.BIN", "fw/kovar.bin"},
                                           FetchCase{"exact512.bin", "exact512.bin"},
                                           FetchCase{"Updater_Contents.xml", "updater_contents.xml"}));

TEST_F(TftpHpaTest, FileAlreadyInTheFolderIsServedAndKept)
{
    ASSERT_TRUE(testsupport::writeFile(served("main.bin"), "prepared by the owner"));
    const std::string local = tmp.file("fetched");
    const auto result = tftp("get", "Main.Bin", local);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(fileContent(local), QByteArray("prepared by the owner"));
    EXPECT_TRUE(waitUntilIdle());
    EXPECT_EQ(fileContent(served("main.bin")), QByteArray("prepared by the owner"));
}

TEST_F(TftpHpaTest, MissingFileIsReportedAsError2)
{
    const auto result = tftp("get", "absent.bin", tmp.file("fetched"));
    EXPECT_NE((result.out + result.err).find("Error code 2"), std::string::npos) << result.out << result.err;
    EXPECT_EQ(transfers(), 0);
}

TEST_F(TftpHpaTest, UploadCreatesNewFileButNeverReplacesOne)
{
    const std::string local = tmp.file("log.txt");
    QByteArray content;
    for (int i = 0; i < 300; ++i)
        content += "line " + QByteArray::number(i) + "\n";
    ASSERT_TRUE(testsupport::writeFile(local, content.toStdString()));
    auto result = tftp("put", local, "rack.log");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(fileContent(served("rack.log")), content);

    ASSERT_TRUE(testsupport::writeFile(local, "replacement"));
    result = tftp("put", local, "rack.log");
    EXPECT_NE((result.out + result.err).find("Error code 2"), std::string::npos) << result.out << result.err;
    EXPECT_EQ(fileContent(served("rack.log")), content);

    result = tftp("put", local, "Main.bin");
    EXPECT_NE((result.out + result.err).find("Error code 2"), std::string::npos) << result.out << result.err;
    EXPECT_FALSE(servedExists("Main.bin"));
    EXPECT_FALSE(servedExists("main.bin"));
}

TEST_F(TftpHpaTest, CurlFetchesFromThePackageToo)
{
    if (!testsupport::haveProgram("curl"))
        GTEST_SKIP() << "curl is not installed (scripts/install-deps.sh)";
    const std::string local = tmp.file("fetched");
    const auto result = qttest::runWhileSpinning({"curl", "-sS", "--tftp-no-options", "-o", local,
                                                  "tftp://[::1]:" + std::to_string(serverPort()) + "/fw/kovar.bin"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(fileContent(local), packageFiles["fw/kovar.bin"]);
    EXPECT_TRUE(waitUntilIdle());
}

} // namespace
