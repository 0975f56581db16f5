// Transfers with tftp-hpa's client (and curl's): downloads straight from the package, uploads of new
// files, netascii both ways; and a python3 client that holds back one ACK.
#include "KovarServerFixture.h"
#include "PrivateNetwork.h"
#include "QtTestLoop.h"
#include "TestPaths.h"

#include <cstdio>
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

    testsupport::ProcessResult tftp(const std::string& command, const std::string& first, const std::string& second,
                                    const std::string& mode = "binary")
    {
        return qttest::runWhileSpinning(
            {"tftp", "-6", "-m", mode, "::1", std::to_string(serverPort()), "-c", command, first, second});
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

// Lines ending in LF, CR LF and a bare CR, long enough that a translated pair falls across the
// end of a block.
QByteArray textWithEveryLineEnd()
{
    QByteArray text;
    for (int i = 0; i < 120; ++i)
        text += "line " + QByteArray::number(i) + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r");
    return text;
}

TEST_F(TftpHpaTest, NetasciiFetchKeepsEveryByte)
{
    const QByteArray text = textWithEveryLineEnd();
    ASSERT_TRUE(testsupport::writeFile(served("notes.txt"), text.toStdString()));
    const std::string local = tmp.file("fetched.txt");
    const auto result = tftp("get", "notes.txt", local, "ascii");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(fileContent(local), text);
}

TEST_F(TftpHpaTest, NetasciiUploadKeepsEveryByte)
{
    const QByteArray text = textWithEveryLineEnd();
    const std::string local = tmp.file("notes.txt");
    ASSERT_TRUE(testsupport::writeFile(local, text.toStdString()));
    const auto result = tftp("put", local, "uploaded.txt", "ascii");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(fileContent(served("uploaded.txt")), text);
}

// A client whose ACK of block 3 comes late acknowledges both copies of that block. The second
// ACK must not make the server send block 4 again, and so on to the end of the file: each block
// is sent once, plus the timer's one resend of block 3.
TEST_F(KovarServerTest, HeldBackAckCostsOneResendNotOnePerBlock)
{
    const std::string local = tmp.file("fetched");
    const auto result = qttest::runWhileSpinning(
        {testsupport::python3(), testsupport::sourcePath("tests/libs/fwupdate/tftpkovar/tftp_holdback_peer.py"),
         "--port", std::to_string(serverPort()), "--name", "main.bin", "--hold-block", "3", "--hold-ms", "1300",
         "--output", local});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const int blocks = packageFiles["main.bin"].size() / 512 + 1;
    int counted = 0;
    int packets = 0;
    ASSERT_EQ(std::sscanf(result.out.c_str(), "blocks %d packets %d", &counted, &packets), 2) << result.out;
    EXPECT_EQ(counted, blocks);
    // The timer's resend of block 3, and slack for one more timer resend on a slow machine; a
    // server answering duplicate ACKs sends every block after the third twice.
    EXPECT_GE(packets, blocks + 1) << result.out;
    EXPECT_LE(packets, blocks + 2) << result.out;
    EXPECT_NE(result.out.find("copies 3:2"), std::string::npos) << result.out;
    EXPECT_EQ(fileContent(local), packageFiles["main.bin"]);
}

} // namespace
