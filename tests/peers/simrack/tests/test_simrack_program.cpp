// The simulated rack as a program of its own, driven through its command language: on an address
// of another network namespace, as the application's end-to-end tests meet it.
#include "peers/simrack/SimRackProcess.h"

#include "PrivateNetwork.h"
#include "SimRackTestClient.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

const char kRackAddress[] = "10.77.0.2";

class RackInOtherNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!peer.create(why))
            GTEST_SKIP() << "no second network namespace here: " << why;
        simrack::RackProcessOptions options;
        options.model = "Tarn-B";
        options.address = kRackAddress;
        options.netmask = "255.255.255.0";
        options.networkNamespaceOf = peer.pid();
        rack.reset(new simrack::RackProcess(options));
        ASSERT_TRUE(rack->start(why)) << why;
    }

    // One request line from our namespace to the rack's address; the reply.
    std::string request(const std::string& line)
    {
        const auto result = testsupport::runProcess({"nc", "-q1", kRackAddress, "49280"}, line + "\n", 10000);
        return result.out;
    }

    testsupport::PeerNamespace peer{"10.77.0.1", kRackAddress};
    std::unique_ptr<simrack::RackProcess> rack;
};

TEST_F(RackInOtherNamespace, AnswersFromItsOwnAddressAndReportsIt)
{
    EXPECT_EQ(request("get IO:Current/Dev/IPAddress all 0"), "OK get IO:Current/Dev/IPAddress all 0 10 77 0 2\n");
    EXPECT_EQ(request("get IO:Current/Dev/SubnetMask all 0"), "OK get IO:Current/Dev/SubnetMask all 0 255 255 255 0\n");
    EXPECT_EQ(rack->lines(),
              (std::vector<std::string>{"get IO:Current/Dev/IPAddress all 0", "get IO:Current/Dev/SubnetMask all 0"}));
}

TEST_F(RackInOtherNamespace, CommandsReachTheRackInItsNamespace)
{
    ASSERT_TRUE(rack->setNumber("IO:Current/InCh/HAGain", 3, 12));
    EXPECT_EQ(request("get IO:Current/InCh/HAGain 3 0"), "OK get IO:Current/InCh/HAGain 3 0 12\n");
    ASSERT_TRUE(rack->addRule("get", "-", "error", 0, 1));
    EXPECT_EQ(request("get IO:Current/InCh/HAGain 3 0"), "ERROR InternalError\n");
    EXPECT_EQ(rack->ask("fly"), std::vector<std::string>{"UNKNOWN fly"});
}

// Without the end marker the program answers as it always did, for shell peers.
TEST(RackProgram, AnswersPlainLinesWithoutTheEndMarker)
{
    simrack::RackProcessOptions options;
    options.port = 49291;
    std::vector<std::string> argv = simrack::rackProgramArguments(options);
    argv.erase(argv.begin() + 1); // --end-marker
    testsupport::BackgroundProcess program(argv);
    ASSERT_TRUE(program.waitForOutput("READY 49291", 10000));
    program.readAvailable();
    ASSERT_TRUE(program.write("set IO:Current/InCh/HAGain 1 20\nnumber IO:Current/InCh/HAGain 1\nquit\n"));
    ASSERT_TRUE(program.waitForOutput("STOPPED", 10000));
    EXPECT_EQ(program.readAvailable(), "OK\nVALUE 20\nSTOPPED\n");
}

// The most memory the process has held (VmHWM), in kB; 0 when unknown.
long peakMemoryKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream words(line);
        std::string name;
        long kb = 0;
        if (words >> name >> kb && name == "VmHWM:")
            return kb;
    }
    return 0;
}

// One client sends a line of 64 MiB: the rack passes it to its server as it comes and keeps only
// its start, so the answer (an unknown command) comes within seconds, the rack's memory stays far
// below the line's size, and the connection goes on.
TEST(RackProgram, AnswersA64MiBLineSoonWithBoundedMemory)
{
    simrack::RackProcessOptions options;
    options.port = 49292;
    simrack::RackProcess rack(options);
    std::string why;
    ASSERT_TRUE(rack.start(why)) << why;
    const long before = peakMemoryKb(rack.pid());
    ASSERT_GT(before, 0);
    simracktest::LineClient client;
    ASSERT_TRUE(client.connect(options.port));

    // The line is sent on a thread of its own, so that a rack that falls behind fails the test
    // at the bound rather than holding it.
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> finished{false};
    bool sent = true;
    std::thread sender([&] {
        const std::string mebibyte(1 << 20, 'x');
        for (int i = 0; i < 64 && sent; ++i)
            sent = client.send(mebibyte);
        sent = sent && client.send("\n");
        finished = true;
    });
    const bool inTime = testsupport::waitUntil([&] { return finished.load(); }, 60000, 50);
    if (!inTime)
        client.shutdown();
    sender.join();
    ASSERT_TRUE(inTime) << "the rack took more than a minute to read a 64 MiB line";
    ASSERT_TRUE(sent);
    std::string reply;
    ASSERT_TRUE(client.readLine(reply, 30000));
    EXPECT_EQ(reply, "ERROR UnknownCommand");
    const long grown = peakMemoryKb(rack.pid()) - before;
    std::printf(
        "64 MiB line answered after %lld ms; the rack's peak memory grew by %ld kB\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()),
        grown);
    EXPECT_LT(grown, 32 * 1024) << "kB more than before the line, of a 64 MiB line";

    const std::vector<std::string> lines = rack.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.back().size(), 1u << 20);
    EXPECT_EQ(lines.back().substr(0, 8), "xxxxxxxx");
    EXPECT_EQ(client.ask("get IO:Current/Dev/IPAddress all 0"), "OK get IO:Current/Dev/IPAddress all 0 127 0 0 1");
}

} // namespace
