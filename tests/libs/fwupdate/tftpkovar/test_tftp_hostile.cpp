// Clients that would cost the server what they can: one that echoes every datagram, one that
// ends a transfer with an ERROR, floods of requests from fresh ports, hosts other than the rack,
// and more uploads than an update needs. What the server holds (transfers, descriptors, memory)
// is sampled while they run; the bounds are counts, never times.
#include "KovarServerFixture.h"
#include "PrivateNetwork.h"
#include "QtTestLoop.h"
#include "TestPaths.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <ostream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_FROM_SANITIZER 1
#endif
#if HEAP_FROM_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace {

// Another host on the loopback link: never the rack being updated.
const char kStranger[] = "fd00:6b76::2";

int openDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The heap in use: what the server holds, whatever the sanitizer keeps of what it freed.
long heapKiB()
{
#if HEAP_FROM_SANITIZER
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
#endif
}

class HostileClientTest : public KovarServerTest {
protected:
    void SetUp() override
    {
        static const bool added = testsupport::addLoopbackAddress(std::string(kStranger) + "/128");
        ASSERT_TRUE(added);
        KovarServerTest::SetUp();
        ASSERT_TRUE(testsupport::writeFile(served("small.bin"), std::string(700, 's')));
    }

    // The most the server held at any one time while the client ran, above what it held before
    // (the descriptors count the pipes to the client program too: at most six).
    struct Cost {
        int transfers = 0;
        int descriptors = 0;
        long heapKiB = 0;
    };

    // Runs the hostile client (its mode and arguments) against the server while the server works.
    testsupport::ProcessResult hostile(std::vector<std::string> arguments, Cost* cost = nullptr)
    {
        std::vector<std::string> argv{testsupport::python3(),
                                      testsupport::sourcePath("tests/peers/tftp/hostile_tftp_client.py"), "--port",
                                      std::to_string(serverPort())};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const int descriptorsBefore = openDescriptors();
        const long heapBefore = heapKiB();
        Cost most;
        auto running = std::async(std::launch::async, [argv] { return testsupport::runProcess(argv, {}, 60000); });
        qttest::spinUntil(
            [&] {
                most.transfers = std::max(most.transfers, transfers());
                most.descriptors = std::max(most.descriptors, openDescriptors() - descriptorsBefore);
                most.heapKiB = std::max(most.heapKiB, heapKiB() - heapBefore);
                return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            },
            65000);
        if (cost != nullptr)
            *cost = most;
        return running.get();
    }

    int filesInFolder() const
    {
        return static_cast<int>(QDir(QString::fromStdString(served(""))).entryList(QDir::Files).size());
    }
};

// Every datagram sent straight back: the echoed block gets one ERROR 4, the echoed ERROR ends
// the transfer, and nothing answers it.
TEST_F(HostileClientTest, EchoingClientHearsTheBlockAndOneErrorOnly)
{
    const auto result = hostile({"echo", "--name", "small.bin"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "received 2\n");
    EXPECT_TRUE(waitUntilIdle());
}

TEST_F(HostileClientTest, ErrorOnTheServerPortIsNotAnswered)
{
    TftpTestClient client;
    client.send(serverPort(), serverError(1));
    EXPECT_FALSE(client.receive(300).received);
    EXPECT_EQ(transfers(), 0);
}

struct StrangerCase {
    const char* label;
    QByteArray request;
};

void PrintTo(const StrangerCase& c, std::ostream* os)
{
    *os << c.label;
}

class StrangerTest : public HostileClientTest, public ::testing::WithParamInterface<StrangerCase> {};

// A host other than the rack hears nothing; nothing is opened, extracted or written for it.
TEST_P(StrangerTest, GetsNoAnswer)
{
    TftpTestClient stranger{QHostAddress(QString::fromLatin1(kStranger))};
    stranger.send(serverPort(), GetParam().request);
    EXPECT_FALSE(stranger.receive(300).received);
    EXPECT_EQ(transfers(), 0);
    EXPECT_EQ(filesInFolder(), 1) << "only small.bin";
}

INSTANTIATE_TEST_SUITE_P(Requests, StrangerTest,
                         ::testing::Values(StrangerCase{"fetch_from_package", requestPacket(1, "main.bin")},
                                           StrangerCase{"fetch_from_folder", requestPacket(1, "small.bin")},
                                           StrangerCase{"upload", requestPacket(2, "rack.log")},
                                           StrangerCase{"missing_file", requestPacket(1, "absent.bin")}),
                         [](const ::testing::TestParamInfo<StrangerCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

TEST_F(HostileClientTest, StrangerFetchingWithCurlGetsNothing)
{
    if (!testsupport::haveProgram("curl"))
        GTEST_SKIP() << "curl is not installed (scripts/install-deps.sh)";
    const std::string local = tmp.file("fetched");
    const auto result =
        qttest::runWhileSpinning({"curl", "-sS", "--tftp-no-options", "--interface", kStranger, "--max-time", "2", "-o",
                                  local, "tftp://[::1]:" + std::to_string(serverPort()) + "/small.bin"});
    EXPECT_NE(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(fileContent(local), QByteArray());
    EXPECT_EQ(transfers(), 0);
}

TEST_F(HostileClientTest, FloodOfStrangersCostsNoTransferNorDescriptor)
{
    Cost cost;
    const auto result = hostile(
        {"flood", "--source", kStranger, "--name", "small.bin", "--count", "500", "--collect-ms", "1000"}, &cost);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "answered 0 datagrams 0\n");
    EXPECT_EQ(cost.transfers, 0);
    EXPECT_LE(cost.descriptors, 8);
    EXPECT_LT(cost.heapKiB, 1024);
}

TEST_F(HostileClientTest, UploadFloodOfStrangersWritesNothing)
{
    const auto result =
        hostile({"flood", "--write", "--source", kStranger, "--count", "100", "--name", "up", "--collect-ms", "1000"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "answered 0 datagrams 0\n");
    EXPECT_EQ(filesInFolder(), 1) << "only small.bin";
}

// Requests from fresh ports of the rack's own address: at most kMaxTransfers run at once, the
// rest are dropped. Once the flood's ports are closed their transfers end, and the rack is served.
TEST_F(HostileClientTest, FloodFromTheRackIsHeldToTheTransferLimit)
{
    Cost cost;
    const auto result = hostile({"flood", "--name", "small.bin", "--count", "300"}, &cost);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int answered = -1;
    int datagrams = -1;
    ASSERT_EQ(std::sscanf(result.out.c_str(), "answered %d datagrams %d", &answered, &datagrams), 2) << result.out;
    EXPECT_GT(answered, 0);
    EXPECT_LE(answered, TFTPServer_Kovar::kMaxTransfers);
    EXPECT_LE(cost.transfers, TFTPServer_Kovar::kMaxTransfers);
    // A socket and an open file per transfer, the pipes and a few of Qt's own.
    EXPECT_LE(cost.descriptors, 2 * TFTPServer_Kovar::kMaxTransfers + 16);
    // A transfer holds a buffer for the largest datagram (64 KiB).
    EXPECT_LT(cost.heapKiB, 8 * 1024);

    EXPECT_TRUE(waitUntilIdle(15000)) << transfers() << " transfers left";
    TftpTestClient rack;
    rack.send(serverPort(), requestPacket(1, "small.bin"));
    EXPECT_EQ(rack.receive().bytes, dataPacket(1, QByteArray(512, 's')));
}

TEST_F(HostileClientTest, UploadsAreBoundedInNumberPerUpdate)
{
    const int allowed = TFTPServer_Kovar::kMaxUploads;
    auto result = hostile({"uploads", "--count", std::to_string(allowed + 1), "--size", "100", "--name", "log"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "written " + std::to_string(allowed) + " refused 1 silent 0\nerror 3\n");
    EXPECT_EQ(filesInFolder(), 1 + allowed);

    // The next update has an allowance of its own.
    ASSERT_TRUE(server->open(QString::fromStdString(packagePath), QIODevice::ReadOnly,
                             QString::fromStdString(served("")), QString::fromStdString(packagePath)));
    result = hostile({"uploads", "--count", "1", "--size", "100", "--name", "next"});
    EXPECT_EQ(result.out, "written 1 refused 0 silent 0\n");
}

TEST_F(HostileClientTest, UploadsAreBoundedInBytesPerUpdate)
{
    server->setUploadLimits(TFTPServer_Kovar::kMaxUploads, 3000);
    const auto result = hostile({"uploads", "--count", "2", "--size", "2000", "--name", "dump"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "written 1 refused 1 silent 0\nerror 3\n");
    EXPECT_TRUE(waitUntilIdle());
    EXPECT_EQ(fileContent(served("dump0")).size(), 2000);
    EXPECT_FALSE(servedExists("dump1")) << "the upload cut short is removed";
}

} // namespace
