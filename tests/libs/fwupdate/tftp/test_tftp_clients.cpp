// Real TFTP clients from Debian against the server: tftp-hpa, atftp and curl fetch files byte
// for byte, including one long enough for the block numbers to wrap, and names that would leave
// the served folder are refused.
#include "TftpServerFixture.h"

#include "TestProcess.h"
#include "TftpClients.h"

#include <gtest/gtest.h>

using namespace tftptest;
using testsupport::runProcess;

namespace {
using Client = testsupport::TftpClient;
using testsupport::ATFTP;
using testsupport::CURL;
using testsupport::TFTP_HPA;

const char* clientName(Client client)
{
    return testsupport::tftpClientProgram(client);
}

std::vector<std::string> fetchCommand(Client client, const std::string& name, const std::string& local)
{
    return testsupport::tftpFetchCommand(client, kServerPort, name, local);
}

bool fetchSucceeded(Client client, const testsupport::ProcessResult& result)
{
    return testsupport::tftpFetchSucceeded(client, result);
}

class TftpClients : public TftpServerTest {
protected:
    // Fetches `name` with the client and compares what arrived with the file.
    void expectFetched(Client client, const std::string& name, const std::string& content)
    {
        if (!testsupport::haveProgram(clientName(client)))
            GTEST_SKIP() << clientName(client) << " is not installed (scripts/install-deps.sh)";
        // The copy goes to a folder apart from the served one, so the source file cannot be
        // mistaken for what arrived.
        testsupport::TempDir fetched;
        const std::string local = fetched.file("fetched.bin");
        const auto result = runProcess(fetchCommand(client, name, local), {}, 50000);
        // The ASSERT macros return from the function they stand in, so this helper has to be void.
        // A failed one ends the helper, not the test that called it.
        ASSERT_FALSE(result.timedOut) << clientName(client);
        ASSERT_TRUE(fetchSucceeded(client, result))
            << clientName(client) << " exited with " << result.exitCode << ": " << result.out << result.err;
        std::string arrived;
        ASSERT_TRUE(testsupport::readFile(local, &arrived))
            << clientName(client) << " wrote nothing: " << result.out << result.err;
        // The sizes are compared first, so a short or overlong copy is reported with two numbers.
        ASSERT_EQ(arrived.size(), content.size()) << clientName(client);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents, which run to
        // 33 MB in the wrap test.
        EXPECT_TRUE(arrived == content) << clientName(client) << " fetched other bytes";
    }
};

struct FetchCase {
    Client client;
    size_t size;
};

// GoogleTest finds this by the argument's type and names the case with it, instead of dumping the
// struct's bytes.
void PrintTo(const FetchCase& c, std::ostream* os)
{
    *os << clientName(c.client) << " " << c.size << " bytes";
}

class TftpClientFetches : public TftpClients, public ::testing::WithParamInterface<FetchCase> {};
} // namespace

TEST_P(TftpClientFetches, FileArrivesByteForByte)
{
    const std::string content = makeFile("firmware.bin", GetParam().size);
    expectFetched(GetParam().client, "firmware.bin", content);
    // The client may exit before the server has handled its last ACK, so the end of the transfer
    // is waited for and not just counted.
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, 1, 5000));
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_FAILED), 0);
}

// The sizes lie around the 512-byte block, where a transfer ends with the first shorter block: 0
// is one empty block, 511 one short block, 512 a full block and an empty one, 1024 two full blocks
// and an empty third.
INSTANTIATE_TEST_SUITE_P(Sizes, TftpClientFetches,
                         ::testing::Values(FetchCase{TFTP_HPA, 0}, FetchCase{TFTP_HPA, 511}, FetchCase{TFTP_HPA, 512},
                                           FetchCase{TFTP_HPA, 1024}, FetchCase{ATFTP, 0}, FetchCase{ATFTP, 511},
                                           FetchCase{ATFTP, 512}, FetchCase{ATFTP, 1024}, FetchCase{CURL, 0},
                                           FetchCase{CURL, 511}, FetchCase{CURL, 512}, FetchCase{CURL, 1024}));

// 65535 blocks of 512 bytes end at 33,553,920 bytes; beyond it the block numbers wrap to 0.
const size_t kWrappingSize = 33553920 + 512 * 3 + 100;

class TftpClientWrap : public TftpClients, public ::testing::WithParamInterface<Client> {};

// The file has 65538 full blocks and one of 100 bytes. Block 65535 is followed by the numbers 0, 1
// and 2 for full blocks and 3 for the last, so client and server must both carry on through 0.
TEST_P(TftpClientWrap, FileBeyondTheBlockNumberWrapArrivesByteForByte)
{
    const std::string content = makeFile("large.bin", kWrappingSize);
    expectFetched(GetParam(), "large.bin", content);
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, 1, 5000));
}

INSTANTIATE_TEST_SUITE_P(Clients, TftpClientWrap, ::testing::Values(TFTP_HPA, ATFTP, CURL),
                         [](const ::testing::TestParamInfo<Client>& testInfo) {
                             // GoogleTest takes letters, digits and underscores in these names, so
                             // TFTP_HPA gets a fixed one. The program name of a client added here
                             // must keep to them too.
                             return std::string(testInfo.param == TFTP_HPA ? "tftp_hpa" : clientName(testInfo.param));
                         });

class TftpClientMissing : public TftpClients, public ::testing::WithParamInterface<Client> {};

// The success check of the fetches above, against a refused transfer.
TEST_P(TftpClientMissing, MissingFileIsSeenAsAFailedFetch)
{
    if (!testsupport::haveProgram(clientName(GetParam())))
        GTEST_SKIP() << clientName(GetParam()) << " is not installed (scripts/install-deps.sh)";
    testsupport::TempDir fetched;
    const auto result = runProcess(fetchCommand(GetParam(), "missing.bin", fetched.file("out.bin")), {}, 20000);
    ASSERT_FALSE(result.timedOut);
    EXPECT_FALSE(fetchSucceeded(GetParam(), result)) << result.exitCode << ": " << result.out << result.err;
    // The owner's report shows that the server turned the request down; a client that failed
    // before sending anything would pass the check above but not this one.
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, 1, 5000));
}

INSTANTIATE_TEST_SUITE_P(Clients, TftpClientMissing, ::testing::Values(TFTP_HPA, ATFTP, CURL),
                         [](const ::testing::TestParamInfo<Client>& testInfo) {
                             return std::string(testInfo.param == TFTP_HPA ? "tftp_hpa" : clientName(testInfo.param));
                         });

TEST_F(TftpClients, TwoCurlFetchesInARowBothSucceed)
{
    const std::string content = makeFile("twice.bin", 1500);
    expectFetched(CURL, "twice.bin", content);
    expectFetched(CURL, "twice.bin", content);
    // The record covers the whole test, so the second fetch is waited for as a total of 2.
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, 2, 5000));
}

TEST_F(TftpClients, NamesLeavingTheFolderAreRefused)
{
    if (!testsupport::haveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    // A file next to the served folder, which a traversal would reach.
    makeFile("inside.bin", 100);
    testsupport::TempDir fetched;
    const std::string local = fetched.file("out.bin");
    const std::string base = "tftp://127.0.0.1:" + std::to_string(kServerPort) + "/";
    const std::string served = folder_.path();
    // With a served folder /tmp/abc this is abc, and ../abc/inside.bin leads back to the file that
    // exists. A refusal then comes from the form of the name and not from a missing file.
    const std::string folderName = served.substr(served.rfind('/') + 1);
    const std::vector<std::string> names = {"../" + folderName + "/inside.bin", "/" + served + "/inside.bin",
                                            "sub/../../" + folderName + "/inside.bin", "..%5Cinside.bin"};
    int refused = 0;
    for (const std::string& name : names) {
        // Without --path-as-is curl would resolve the ../ parts itself, and the server would never
        // see them. The %5C reaches it as a backslash.
        const auto result = runProcess({"curl", "--silent", "--path-as-is", "--output", local, base + name}, {}, 20000);
        // curl's code for a TFTP access violation
        EXPECT_EQ(result.exitCode, 69) << name << ": " << result.err;
        std::string arrived;
        // The output file may be absent or empty; what counts is that no byte of the served file
        // got out.
        EXPECT_FALSE(testsupport::readFile(local, &arrived) && !arrived.empty()) << name;
        // Failures add up over the loop, so the second name needs two reports, the third three.
        refused += 1;
        EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, refused, 5000)) << name;
    }
    // The refusals come before a transfer is reported as started.
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_STARTED), 0);
}
