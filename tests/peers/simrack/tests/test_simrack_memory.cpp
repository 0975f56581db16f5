// The simulated rack in this process on in-memory sockets (no socket layer, no port, no
// namespace), driven through the command language the program reads.
#include "peers/simrack/SimRackCommands.h"
#include "peers/simrack/SimRackControl.h"

#include "MemorySockets.h"
#include "vcom/VComTypes.h"
#include "VComWakeupLatch.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// A client on the test thread: what the rack answers, line by line.
class LineReader : public VCOM::IVComCallback {
public:
    // Keeps a reference only, so the socket has to outlive the reader; MemoryRack declares client
    // before reader for that.
    explicit LineReader(testsupport::MemoryClientSocket& socket) : m_socket(socket) {}

    u32 onConnected(u32, s8) override { return 0; }
    u32 onConnectionFailed(u32, s8, VCOM::ConnectionError) override { return 0; }
    u32 onDisconnected(u32, s8) override
    {
        // Ends the wait in nextLine even when no line came, and lets a test tell a closed
        // connection from a timeout.
        closed = true;
        return 0;
    }
    u32 onAccepted(u32, s8, s8) override { return 0; }
    u32 onReceived(u32, s8) override
    {
        u8 buffer[512];
        u32 got = 0;
        // A chunk need not end where a line ends, so the bytes are only gathered here and nextLine
        // cuts them. The loop stops at the first call that reports something else or brings no
        // bytes.
        while (m_socket.receive(buffer, sizeof(buffer), got) == VCOM::VCOM_RECEIVED_MORE && got > 0)
            text.append(reinterpret_cast<const char*>(buffer), got);
        return 0;
    }
    u32 onSent(u32, s8) override { return 0; }
    u32 onCommunicationFailed(u32, s8, VCOM::CommError) override { return 0; }

    // Runs the socket's events until a line has come (bounded); the line without its LF.
    std::string nextLine(testsupport::VComWakeupLatch& latch, int timeoutMs = 5000)
    {
        // The check itself runs the socket's callbacks, so onReceived and onDisconnected fill text
        // and closed on the thread that polls, without a lock.
        const auto arrived = [&] {
            m_socket.runCallback(*this);
            return text.find('\n') != std::string::npos || closed;
        };
        if (!testsupport::waitUntil(arrived, timeoutMs, [&latch] { latch.wait(100); }))
            return std::string();
        const size_t end = text.find('\n');
        // Reached when the connection closed with no full line left. A timeout gives the same
        // empty string, so a test that expects a close checks closed as well.
        if (end == std::string::npos)
            return std::string();
        const std::string line = text.substr(0, end);
        // Takes the LF along and leaves what follows for the next call: from "OK a\nNOTIFY b\n"
        // the line is "OK a" and "NOTIFY b\n" stays.
        text.erase(0, end + 1);
        return line;
    }

    std::string text;
    bool closed = false;

private:
    testsupport::MemoryClientSocket& m_socket;
};

// Server, rack and client share one MemoryNetwork, and each test gets a fresh set that is already
// connected when its body starts.
class MemoryRack : public ::testing::Test {
protected:
    // Static because the initializer of rack calls it while the fixture is still being built.
    // Everything but the socket keeps its default.
    static simrack::SimRackConfig servingOn(VCOM::IVCom& socket)
    {
        simrack::SimRackConfig config;
        config.socket = &socket;
        return config;
    }

    void SetUp() override
    {
        // The order counts: the address must be listening and the rack started before the client
        // connects. Success is 0 from listen but 1 from connect.
        ASSERT_EQ(serverSocket.listen("10.77.0.2", 49280), 0u);
        ASSERT_TRUE(rack.start());
        client.start(0, latch);
        ASSERT_EQ(client.connect("10.77.0.2", 49280), 1u);
    }

    // Adds the LF that ends a request, so callers pass the bare line. True when send reports 0.
    bool say(const std::string& line)
    {
        const std::string bytes = line + "\n";
        u32 sent = 0;
        return client.send(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()), sent) == 0;
    }

    // Members are built in this order and destroyed in reverse: the sockets need the network, and
    // the rack holds a pointer to serverSocket, so it has to go before it.
    testsupport::MemoryNetwork network;
    testsupport::MemoryServerSocket serverSocket{network, 4};
    simrack::SimRack rack{servingOn(serverSocket)};
    simrack::LocalRackControl control{rack};
    testsupport::MemoryClientSocket client{network};
    testsupport::VComWakeupLatch latch;
    LineReader reader{client};
};

TEST_F(MemoryRack, AnswersRequestsAndLogsThem)
{
    ASSERT_TRUE(say("get IO:Current/InCh/HAGain 5 0"));
    EXPECT_EQ(reader.nextLine(latch), "OK get IO:Current/InCh/HAGain 5 0 -6");
    // Looked at after the reply was read, when the request has been through the rack. The log
    // holds the line without its LF.
    EXPECT_EQ(control.lines(), std::vector<std::string>{"get IO:Current/InCh/HAGain 5 0"});
    EXPECT_EQ(control.openConnections(), 1u);
}

TEST_F(MemoryRack, CommandsChangeTheRackAndItsSessionsAreTold)
{
    ASSERT_TRUE(say("scpmode encoding utf8"));
    EXPECT_EQ(reader.nextLine(latch), "OK scpmode encoding utf8");
    ASSERT_TRUE(control.setNumber("IO:Current/InCh/HAGain", 2, 30));
    // The command names only x and the value; the notification adds y as 0 and the value's text,
    // so 2, 30 becomes 2 0 30 "30dB".
    EXPECT_EQ(reader.nextLine(latch), "NOTIFY set IO:Current/InCh/HAGain 2 0 30 \"30dB\"");
    s32 value = 0;
    ASSERT_TRUE(control.number("IO:Current/InCh/HAGain", 2, value));
    EXPECT_EQ(value, 30);
}

TEST_F(MemoryRack, FaultSwitchesActOnTheReplies)
{
    // The last two numbers are how many matching requests pass first and how many are then acted
    // on: 0, 1 hits the very next get.
    ASSERT_TRUE(control.addRule("get", "-", "error", 0, 1));
    ASSERT_TRUE(say("get IO:Current/InCh/HAGain 0 0"));
    EXPECT_EQ(reader.nextLine(latch), "ERROR InternalError");
    // The error rule is used up by now. With 1, 1 the next get is answered normally and the one
    // after it closes the connection.
    ASSERT_TRUE(control.addRule("get", "-", "close", 1, 1));
    ASSERT_TRUE(say("get IO:Current/InCh/HAGain 0 0"));
    EXPECT_EQ(reader.nextLine(latch), "OK get IO:Current/InCh/HAGain 0 0 -6");
    ASSERT_TRUE(say("get IO:Current/InCh/HAGain 0 0"));
    EXPECT_EQ(reader.nextLine(latch), "");
    EXPECT_TRUE(reader.closed);
}

TEST(RackCommands, AnswerEveryCommandAndRefuseWhatTheyDoNotKnow)
{
    // One rack serves all the commands below and is not started, so their order matters: number
    // reads back the 20 that set stored, and no connection is open.
    simrack::SimRack rack;
    simrack::LocalRackControl control(rack);
    EXPECT_EQ(control.ask("set IO:Current/InCh/HAGain 1 20"), std::vector<std::string>{"OK"});
    EXPECT_EQ(control.ask("set IO:Current/InCh/Nothing 1 20"), std::vector<std::string>{"FAILED"});
    EXPECT_EQ(control.ask("number IO:Current/InCh/HAGain 1"), std::vector<std::string>{"VALUE 20"});
    EXPECT_EQ(control.ask("devstatus runmode WGM mode"), std::vector<std::string>{"OK"});
    EXPECT_EQ(control.ask("rule get - explode 0 0 1"), std::vector<std::string>{"FAILED"});
    EXPECT_EQ(control.ask("reading maybe"), std::vector<std::string>{"FAILED"});
    EXPECT_EQ(control.ask("replies later"), std::vector<std::string>{"FAILED"});
    EXPECT_EQ(control.ask("replies hold"), std::vector<std::string>{"OK"});
    EXPECT_EQ(control.ask("replies release"), std::vector<std::string>{"OK"});
    // No request came between hold and release, so nothing is waiting.
    EXPECT_EQ(control.ask("held"), std::vector<std::string>{"HELD 0"});
    EXPECT_EQ(control.ask("writeerror IO:Current/InCh/HAGain 0x80000008"), std::vector<std::string>{"OK"});
    // The code 8 is a valid number; the command fails because the address is not in the table.
    EXPECT_EQ(control.ask("writeerror IO:Current/InCh/Nothing 8"), std::vector<std::string>{"FAILED"});
    EXPECT_EQ(control.ask("limits IO:Current/InCh/HAGain -6 40"), std::vector<std::string>{"OK"});
    EXPECT_EQ(control.ask("limits IO:Current/InCh/HAGain -6 99"), std::vector<std::string>{"FAILED"});
    EXPECT_EQ(control.ask("limits IO:Current/InCh/HAGain low 40"), std::vector<std::string>{"FAILED"});
    EXPECT_EQ(control.ask("limits IO:Current/InCh/HAGain -"), std::vector<std::string>{"OK"});
    // OK alone, with no lines before it: commands given through the control are not logged as
    // requests.
    EXPECT_EQ(control.ask("log"), std::vector<std::string>{"OK"});
    EXPECT_EQ(control.ask("connections"), std::vector<std::string>{"CONNECTIONS 0"});
    EXPECT_EQ(control.ask("launch"), std::vector<std::string>{"UNKNOWN launch"});
    // Run directly because the quit flag is in the command's result, while ask returns only the
    // lines.
    EXPECT_TRUE(simrack::runCommand(rack, "quit").quit);
}

} // namespace
