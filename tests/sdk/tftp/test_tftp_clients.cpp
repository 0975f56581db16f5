// Real TFTP clients from Debian (tftp-hpa, atftp, curl) fetch from the server running on a thread
// of its own: files of every block boundary and one whose short last block is numbered 0 arrive
// byte for byte, each request completed with its size; names that would leave the root are
// refused as access violations. Built NETNS: the default port 69 is bound in a namespace of the
// program's own.
#include "TftpServerKit.h"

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

// Every test builds a kit of its own, so the events and names counted below come from that test's
// requests alone.
class TftpClientsTest : public testing::Test {
protected:
    // A fatal failure here makes gtest pass over the test body, so no client is started against a
    // server that is not there.
    void SetUp() override { ASSERT_EQ(kit_.startThread(), ZUP_ERR_SUCCESS); }

    // GTEST_SKIP and the ASSERT macros return from this helper only, not from the test that calls
    // it. Keep the call last in a test, or check for failure before going on.
    void expectFetched(Client client, const std::string& name, const std::string& content)
    {
        if (!testsupport::haveProgram(clientName(client)))
            GTEST_SKIP() << clientName(client) << " is not installed (scripts/install-deps.sh)";
        testsupport::TempDir fetched;
        const std::string local = fetched.file("fetched.bin");
        // The limit covers the largest case: with one acknowledgement per 512-byte block,
        // 33,554,000 bytes take 65,536 round trips.
        const auto result = runProcess(testsupport::tftpFetchCommand(client, kit_.port(), name, local), {}, 60000);
        ASSERT_FALSE(result.timedOut) << clientName(client);
        ASSERT_TRUE(testsupport::tftpFetchSucceeded(client, result))
            << clientName(client) << " exited with " << result.exitCode << ": " << result.out << result.err;
        std::string arrived;
        ASSERT_TRUE(testsupport::readFile(local, &arrived)) << clientName(client);
        // Sizes go first, so a cut-off transfer is reported as two numbers. The bytes are then
        // compared inside EXPECT_TRUE, because EXPECT_EQ would print both contents, up to 33 MB
        // each.
        ASSERT_EQ(arrived.size(), content.size()) << clientName(client);
        EXPECT_TRUE(arrived == content) << clientName(client) << " fetched other bytes";
        // The client can exit before the server's thread has handled the last acknowledgement, so
        // the event is waited for, not just looked up. It also ensures that the loop below finds a
        // completed event to check.
        ASSERT_TRUE(kit_.waitForState(ZUP_TFTP_REQUEST_STATE_COMPLETED, 1, 5000));
        const std::vector<Event> events = kit_.events();
        for (const Event& event : events) {
            if (event.state == ZUP_TFTP_REQUEST_STATE_COMPLETED) {
                EXPECT_EQ(event.bytes, content.size());
            }
        }
        EXPECT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 0u);
    }

    TftpServerKit kit_;
};

struct FetchCase {
    Client client;
    size_t size;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FetchCase;
// without it failures would show the struct as raw bytes.
void PrintTo(const FetchCase& c, std::ostream* os)
{
    *os << clientName(c.client) << " " << c.size << " bytes";
}

// Only the parameter interface is added, because TestWithParam would bring in a second
// testing::Test base beside the fixture's.
class TftpClientFetches : public TftpClientsTest, public testing::WithParamInterface<FetchCase> {};

// 65535 full blocks end at 33,553,920 bytes; the 80 bytes after them go as block 65536, numbered 0.
const size_t kWrappedSize = 33554000;

} // namespace

TEST_P(TftpClientFetches, FileArrivesByteForByteAndTheRequestCompletesWithItsSize)
{
    const std::string content = kit_.makeFile("fw.ovk", GetParam().size);
    expectFetched(GetParam().client, "fw.ovk", content);
}

// A block shorter than 512 bytes ends a transfer: 0 goes as one empty block, 511 as one short
// block, 512 as a full block and an empty one, 1024 as two full blocks and an empty third.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TftpClientFetches,
    testing::Values(FetchCase{TFTP_HPA, 0}, FetchCase{TFTP_HPA, 511}, FetchCase{TFTP_HPA, 512},
                    FetchCase{TFTP_HPA, 1024}, FetchCase{TFTP_HPA, kWrappedSize}, FetchCase{ATFTP, 0},
                    FetchCase{ATFTP, 511}, FetchCase{ATFTP, 512}, FetchCase{ATFTP, 1024},
                    FetchCase{ATFTP, kWrappedSize}, FetchCase{CURL, 0}, FetchCase{CURL, 511}, FetchCase{CURL, 512},
                    FetchCase{CURL, 1024}, FetchCase{CURL, kWrappedSize}),
    [](const testing::TestParamInfo<FetchCase>& paramInfo) {
        // gtest accepts only letters, digits and underscores here and wants each name once; client
        // and size together give that, as in tftp_hpa_511.
        return std::string(paramInfo.param.client == TFTP_HPA ? "tftp_hpa" : clientName(paramInfo.param.client)) + "_" +
               std::to_string(paramInfo.param.size);
    });

TEST_F(TftpClientsTest, NamesLeavingTheRootAreAccessViolations)
{
    if (!testsupport::haveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    // With x present in the root, a server that merely dropped the "../" would deliver it, and
    // curl would exit with 0.
    kit_.makeFile("x", 100);
    testsupport::TempDir fetched;
    const std::string base = "tftp://127.0.0.1:" + std::to_string(kit_.port());
    // --path-as-is stops curl from folding "/../" away before it sends the name. In the last URL
    // the first slash only separates host and path, so the name requested is "/etc/passwd".
    const std::vector<std::vector<std::string>> commands = {
        {"curl", "-s", "--path-as-is", "-o", fetched.file("a"), base + "/../x"},
        {"curl", "-s", "-o", fetched.file("b"), base + "/%2e%2e/x"},
        {"curl", "-s", "--path-as-is", "-o", fetched.file("c"), base + "//etc/passwd"},
    };
    size_t refused = 0;
    for (const auto& command : commands) {
        const auto result = runProcess(command, {}, 20000);
        // 69 is curl's exit code for a TFTP access violation; it has nothing to do with the port
        // number.
        EXPECT_EQ(result.exitCode, 69) << command.back() << ": " << result.err;
        refused += 1;
        EXPECT_TRUE(kit_.waitForState(ZUP_TFTP_REQUEST_STATE_ERROR, refused, 5000)) << command.back();
    }
    for (const Event& event : kit_.events())
        EXPECT_EQ(event.error, ZUP_ERR_ACCES) << event.name;
    // The accept callback saw each name as the client sent it, before the refusal, and in the
    // order of the commands.
    EXPECT_EQ(kit_.acceptedNames(), (std::vector<std::string>{"../x", "../x", "/etc/passwd"}));
}

TEST(TftpDefaultPort, ServerWithoutAddressListensOnPort69)
{
    if (!testsupport::haveProgram("tftp"))
        GTEST_SKIP() << "tftp is not installed";
    TftpServerKit kit;
    ASSERT_EQ(kit.startThread(nullptr, true), ZUP_ERR_SUCCESS);
    EXPECT_EQ(kit.port(), 69);
    const std::string content = kit.makeFile("fw.ovk", 1500);
    testsupport::TempDir fetched;
    // No port is passed, so the client's own default must meet the server's. 1500 bytes go as 512,
    // 512 and a short 476.
    const auto result =
        runProcess({"tftp", "-m", "binary", "127.0.0.1", "-c", "get", "fw.ovk", fetched.file("fw.ovk")}, {}, 20000);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(testsupport::fileContent(fetched.file("fw.ovk")), content);
    EXPECT_TRUE(kit.waitForState(ZUP_TFTP_REQUEST_STATE_COMPLETED, 1, 5000));
}
