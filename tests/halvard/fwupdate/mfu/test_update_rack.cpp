// The update protocol over a TCP client socket against a python3 rack on loopback that writes
// its answers in chunks of random size.
#include "TestPaths.h"
#include "TestProcess.h"
#include "VComTestOwner.h"
#include "VsockTestSupport.h"
#include "XmodemTestKit.h"
#include "fwupdate/mfu/FirmwareUpdateProtocol.h"
#include "fwupdate/mfu/TransferXModem.h"
#include "vcom/VComTcpClientSocket.h"

#include <gtest/gtest.h>
#include <memory>

using mfutest::LogFile;

namespace {

const VCOM::VComSocketAddress kAnyLocal(NETC_AF_INET, "0.0.0.0");
const VCOM::VComSocketAddress kLoopback(NETC_AF_INET, "127.0.0.1");

// Each test calls connect() with the rack's scripted answers first, then ask() per command. ask()
// sends through the protocol and pumps the socket's events; every receive event runs
// analyzeAnswer(), which changes what the protocol's getters return, and the test's predicate on
// those getters ends the pump.
class UpdateRack : public vsocktest::RunningLayer {
protected:
    void TearDown() override
    {
        // Socket and process go here because member destructors run only after the base class has
        // torn its layer down.
        client.reset();
        rack.reset();
        vsocktest::RunningLayer::TearDown();
    }
    // Starts the rack with its answers and connects the protocol's socket to it.
    void connect(const std::vector<std::string>& answers)
    {
        // Each answer is one argument of the form command=reply. Line ends are passed as a
        // backslash and a letter, not as control characters.
        std::vector<std::string> argv = {testsupport::python3(),
                                         testsupport::sourcePath("tests/peers/updaterack/update_rack.py")};
        argv.insert(argv.end(), answers.begin(), answers.end());
        rack = std::make_unique<testsupport::BackgroundProcess>(argv);
        ASSERT_TRUE(rack->waitForOutput("READY ", 20000));
        const std::string banner = rack->readAvailable();
        // The rack announces its port, so none is fixed here. The 6 skips "READY " with its space,
        // and stoi stops at the first non-digit: "READY 40123" gives 40123.
        const u16 port = static_cast<u16>(std::stoi(banner.substr(banner.find("READY ") + 6)));
        client = std::make_unique<VCOM::VComTcpClientSocket>();
        ASSERT_EQ(0u, client->start(1, owner));
        ASSERT_EQ(1u, client->connect(kAnyLocal, kLoopback, port));
        ASSERT_TRUE(owner.pump(*client, [this] { return owner.count(vcomtest::Event::Connected) == 1; }));
        ASSERT_EQ(protocol.setSocket(client.get()), 0);
        // As the rack connection does: every receive event reaches the protocol.
        owner.whenReceived = [this](s8) { (void)protocol.analyzeAnswer(); };
    }
    // Sends the command and runs the socket's events until `done` holds.
    bool ask(CMD_TYPE command, const std::function<bool()>& done)
    {
        // A command that fails to send returns false at once, without pumping for an answer.
        return protocol.sendCommand(command) == 0 && owner.pump(*client, done);
    }

    // Members are destroyed in reverse order, so the log outlives all the others and the owner
    // outlives the socket.
    LogFile log;
    vcomtest::Owner owner;
    std::unique_ptr<testsupport::BackgroundProcess> rack;
    std::unique_ptr<VCOM::VComTcpClientSocket> client;
    FirmwareUpdateProtocol protocol;
};

TEST_F(UpdateRack, AnUnknownNameIsSkippedForTheCrcSender)
{
    connect({"update get protocol=OK foo|xmodem-crc\\r\\n"});
    ASSERT_EQ(protocol.setFilePath("/tmp/image.bin"), 0);
    ASSERT_TRUE(ask(CMD_TYPE_GET_PROTOCOL, [this] { return protocol.getResultOfProtocol() == 1; }));
    ASSERT_EQ(protocol.setTransferProtocol(), 0);
    // The cast gives null for any other kind of sender, so the next check also proves which kind
    // was chosen.
    auto* sender = dynamic_cast<TransferXModem*>(protocol.getTransferer());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->getOption(), TransferXModem::XMODEMOPT_CRC);
}

TEST_F(UpdateRack, RackStatesAndTheirPercentages)
{
    // One reply ends in a bare CR and the other in CR LF; both must count as a complete line.
    connect({"update get updatestate=OK READY REQBOOT\\r", "update get updatestate=OK BUSY SELF 37%\\r\\n"});
    ASSERT_TRUE(ask(CMD_TYPE_GET_UPDATESTATE, [this] { return protocol.getResultOfUpdateState() == 1; }));
    EXPECT_EQ(protocol.getRackState(), RACK_STATE_READY_REQBOOT);
    // 101 lies outside 0 to 100, so it can't be confused with progress reported by the rack.
    EXPECT_EQ(protocol.getWritePercentage(), 101);
    // The predicate already held after the first answer, so this relies on sending the command to
    // clear that result; otherwise the old state and 101 could be read again.
    ASSERT_TRUE(ask(CMD_TYPE_GET_UPDATESTATE, [this] { return protocol.getResultOfUpdateState() == 1; }));
    EXPECT_EQ(protocol.getRackState(), RACK_STATE_BUSY_SELF);
    EXPECT_EQ(protocol.getWritePercentage(), 37);
}

TEST_F(UpdateRack, TwoAnswersInOneSegmentAndPushesByState)
{
    // The pushed report comes behind the answer in the first reply and ahead of it in the second.
    connect({"update write=!OK\\r\\nPUSH updatestate OK\\r\\n",
             "update get protocol=PUSH updatestate OK\\r\\nOK xmodem-1k\\r"});
    ASSERT_TRUE(ask(CMD_TYPE_START_WRITE, [this] { return protocol.getResultOfWrite() == 1; }));
    EXPECT_EQ(protocol.getResultOfStartWriting(), 1u);
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    // In READY a pushed report changes nothing: the answer behind it still counts.
    ASSERT_TRUE(ask(CMD_TYPE_GET_PROTOCOL, [this] { return protocol.getResultOfProtocol() == 1; }));
    EXPECT_EQ(protocol.getUpdateState(), UPDATE_STATE_READY);
    EXPECT_STREQ(protocol.getProtocolList(), "xmodem-1k");
}

TEST_F(UpdateRack, OverlongInputLeavesTheProtocolAnsweringTheNextCommand)
{
    // The first reply runs to 20000 bytes before its line end, past the 10000 at which input is
    // dropped. The second is 3 + 4997 = 5000 bytes, so it is kept as a line.
    connect({"update get productname=<20000*x>\\r", "update get productname=OK <4997*n>\\r",
             "update get version=OK R1.23\\r"});
    // No result will come from this answer, so ask() would have nothing to wait for. The rack's
    // own output shows that it has read the command before the next one is sent.
    ASSERT_EQ(protocol.sendCommand(CMD_TYPE_GET_PRODUCTNAME), 0);
    ASSERT_TRUE(rack->waitForOutput("COMMAND update get productname", 10000));
    ASSERT_TRUE(ask(CMD_TYPE_GET_VERSION, [this] { return protocol.getResultOfVersion() == 1; }));
    EXPECT_EQ(protocol.getResultOfModelName(), 0u);
    EXPECT_TRUE(log.contains("10000 bytes without a line end dropped"));
    ASSERT_TRUE(ask(CMD_TYPE_GET_PRODUCTNAME, [this] { return protocol.getResultOfModelName() == 1; }));
    char name[300];
    ASSERT_EQ(protocol.getTargetDeviceType(name, sizeof name), 0);
    // The buffer has room for 299 characters, so the cut to 255 comes from the protocol and not
    // from the caller's size.
    EXPECT_EQ(std::string(name), std::string(255, 'n'));
    // The version is scripted once but asked for twice, so the rack has to give that answer again.
    ASSERT_TRUE(ask(CMD_TYPE_GET_VERSION, [this] { return protocol.getResultOfVersion() == 1; }));
    char version[32];
    ASSERT_EQ(protocol.getTargetVersion(version, sizeof version), 0);
    EXPECT_STREQ(version, "R1.23");
}

} // namespace
