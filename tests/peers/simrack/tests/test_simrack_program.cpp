// The simulated rack as a program of its own, driven through its command language: on an address
// of another network namespace, as the application's end-to-end tests meet it.
#include "peers/simrack/SimRackProcess.h"

#include "PrivateNetwork.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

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

} // namespace
