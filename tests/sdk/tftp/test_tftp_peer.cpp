// The server against a scripted python3 client, pass by pass on the settable SDK clock: resends
// and the abort time-out, strangers, repeated requests, refused names, requests the server
// ignores, and owners that release requests from their callbacks.
#include "TftpServerKit.h"

#include "TestPaths.h"
#include "TestProcess.h"
#include "ZupFakeClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sys/stat.h>

using namespace tftptest;

namespace {

// The server runs on the test's own thread and moves only during a pass, and its time moves only
// through clock_. A test therefore decides exactly what the server has seen and when.
class TftpPeerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(kit_.start(), ZUP_ERR_SUCCESS);
        // The script gets the port as an argument, so the kit has to be started first.
        peer_ = std::make_unique<testsupport::BackgroundProcess>(
            std::vector<std::string>{testsupport::python3(), testsupport::sourcePath("tests/sdk/tftp/tftp_peer.py"),
                                     std::to_string(kit_.port())});
        ASSERT_TRUE(peer_->running());
    }

    // One command, its one-line answer.
    std::string ask(const std::string& command)
    {
        EXPECT_TRUE(peer_->write(command + "\n"));
        // This limit is real time, since the script does not follow the settable clock. A missing
        // answer is returned as text because ASSERT cannot be used in a function that returns a
        // value; the caller's comparison then shows which command failed.
        if (!peer_->waitForOutput("\n", 10000))
            return "(no answer to " + command + ")";
        std::string text = peer_->readAvailable();
        return text.substr(0, text.find('\n'));
    }

    // Sends, then lets the server take the datagram.
    void send(const std::string& command)
    {
        // A failure here leaves only this helper, and the test goes on with its next line.
        ASSERT_EQ(ask(command), "sent");
        passes();
    }

    void passes()
    {
        // A pass does not wait, so a few in a row let work that one pass leaves for the next be
        // done before the test looks.
        for (int i = 0; i < 3; ++i)
            kit_.pass();
    }

    // Moving the clock alone does nothing visible; timers that became due are acted on in the
    // passes that follow.
    void advanceMs(long ms)
    {
        clock_.advanceMs(ms);
        passes();
    }

    // The seconds are real time for the script to listen. Tests keep the default where a datagram
    // is due and pass a short time where "none" is expected, because silence costs the full wait.
    std::string recvMain(const char* seconds = "2") { return ask(std::string("recv main ") + seconds); }

    // Declared before the kit, so it is destroyed after it and the server has its clock until the
    // end.
    testsupport::ZupFakeClock clock_;
    TftpServerKit kit_;
    std::unique_ptr<testsupport::BackgroundProcess> peer_;
};

// The expected text is taken from the SDK's own table, so rewording a message does not break these
// tests. The returned string is a copy, so the local buffer may go.
std::string errorText(zup_error_t code)
{
    char buffer[ZUP_ERROR_MESSAGE_SIZE];
    return zup_error_message(code, buffer);
}

} // namespace

TEST_F(TftpPeerTest, SilentClientSeesBlockOneAtZeroAndTwoSecondsAndTheRequestTimesOutAtFive)
{
    kit_.makeFile("fw.ovk", 2000);
    send("rrq fw.ovk");
    EXPECT_EQ(recvMain(), "DATA 1 512");
    // One millisecond short of the resend at 2000.
    advanceMs(1999);
    EXPECT_EQ(recvMain("0.2"), "none");
    advanceMs(1);
    EXPECT_EQ(recvMain(), "DATA 1 512");
    // The clock now stands at 4999. A second resend due by then would show in these passes, so
    // block 1 goes out just twice before the abort at 5000.
    advanceMs(2999);
    EXPECT_EQ(recvMain("0.2"), "none");
    EXPECT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 0u);
    advanceMs(1);
    ASSERT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 1u);
    EXPECT_EQ(kit_.events().back().error, ZUP_ERR_TIMEDOUT);
    // Block 1 was sent twice and still counts as 0 bytes: only acknowledged data is counted.
    EXPECT_EQ(kit_.events().back().bytes, 0u);
    // The time-out is reported to the owner alone; the client gets no ERROR datagram.
    EXPECT_EQ(recvMain("0.2"), "none");
    EXPECT_EQ(kit_.listed(), 0u);
}

struct StrangerCase {
    const char* label;
    const char* command;
    bool answered; // with ERROR 5; an ERROR is never answered
};

void PrintTo(const StrangerCase& c, std::ostream* os)
{
    *os << c.label;
}

class StrangerOnTheTransferPort : public TftpPeerTest, public testing::WithParamInterface<StrangerCase> {};

TEST_P(StrangerOnTheTransferPort, AdvancesNothing)
{
    kit_.makeFile("fw.ovk", 2000);
    send("rrq fw.ovk");
    EXPECT_EQ(recvMain(), "DATA 1 512");
    send(GetParam().command);
    // INVALIDDATA travels as TFTP code 5.
    EXPECT_EQ(ask(GetParam().answered ? "recv other 2" : "recv other 0.3"),
              GetParam().answered ? "ERROR 5 " + errorText(ZUP_ERR_INVALIDDATA) : std::string("none"));
    // Had the stranger's "ack 1" been taken for the client's, block 2 would arrive here.
    EXPECT_EQ(recvMain("0.2"), "none");
    for (const Event& event : kit_.events())
        EXPECT_EQ(event.bytes, 0u);
    // The transfer survived the stranger: the client's own acknowledgement still moves it on.
    send("ack 1");
    EXPECT_EQ(recvMain(), "DATA 2 512");
}

INSTANTIATE_TEST_SUITE_P(Datagrams, StrangerOnTheTransferPort,
                         testing::Values(StrangerCase{"ack", "ack_other 1", true},
                                         StrangerCase{"error", "error_other", false}),
                         [](const testing::TestParamInfo<StrangerCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

TEST_F(TftpPeerTest, RequestRepeatedFromTheSamePortStartsNoSecondTransfer)
{
    kit_.makeFile("fw.ovk", 2000);
    send("rrq fw.ovk");
    EXPECT_EQ(recvMain(), "DATA 1 512");
    send("rrq fw.ovk");
    // The accept callback ran for the first request only, so the owner does not hear of the
    // repeat.
    EXPECT_EQ(kit_.accepted(), 1);
    EXPECT_EQ(kit_.listed(), 1u);
    // The repeat does not bring block 1 again either; with the clock standing still, no resend is
    // due.
    EXPECT_EQ(recvMain("0.2"), "none");
    send("ack 1");
    EXPECT_EQ(recvMain(), "DATA 2 512");
    EXPECT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 0u);
}

TEST_F(TftpPeerTest, FileOfTwoFullBlocksEndsWithAnEmptyThird)
{
    // 1024 is exactly two blocks, so only an empty third can tell the client that the file has
    // ended.
    kit_.makeFile("fw.ovk", 1024);
    send("rrq fw.ovk");
    EXPECT_EQ(recvMain(), "DATA 1 512");
    send("ack 0"); // a stale acknowledgement changes nothing
    EXPECT_EQ(recvMain("0.2"), "none");
    send("ack 1");
    EXPECT_EQ(recvMain(), "DATA 2 512");
    // If duplicates were answered, each one would double the block after it and, in turn, its
    // acknowledgement. Resending is left to the timer.
    send("ack 1"); // a duplicate causes no resend
    EXPECT_EQ(recvMain("0.2"), "none");
    send("ack 2");
    EXPECT_EQ(recvMain(), "DATA 3 0");
    send("ack 3");
    ASSERT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_COMPLETED), 1u);
    EXPECT_EQ(kit_.events().back().bytes, 1024u);
    EXPECT_EQ(kit_.listed(), 0u);
}

TEST_F(TftpPeerTest, MissingFileGetsErrorOneWithTheTextOfNotFound)
{
    send("rrq missing.ovk");
    EXPECT_EQ(recvMain(), "ERROR 1 " + errorText(ZUP_ERR_NOTFOUND));
    ASSERT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 1u);
    EXPECT_EQ(kit_.events().back().error, ZUP_ERR_NOTFOUND);
}

TEST_F(TftpPeerTest, NameLeavingTheRootIsRefusedAsAccessViolationAfterTheOwnerSawIt)
{
    send("rrq ../fw.ovk");
    EXPECT_EQ(recvMain(), "ERROR 2 " + errorText(ZUP_ERR_ACCES));
    ASSERT_EQ(kit_.acceptedNames(), std::vector<std::string>{"../fw.ovk"});
    ASSERT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 1u);
    EXPECT_EQ(kit_.events().back().error, ZUP_ERR_ACCES);
}

// On POSIX systems a folder can be opened for reading, and only the read fails. Taken for the end
// of the file, that failure would look like an empty file and a completed request.
TEST_F(TftpPeerTest, FolderThatCannotBeReadEndsWithAnErrorDatagramNotAnEmptyBlock)
{
    ASSERT_EQ(mkdir(kit_.root().file("folder").c_str(), 0700), 0);
    send("rrq folder");
    // Only the start of the answer is compared; the code and text are left open.
    EXPECT_EQ(recvMain().rfind("ERROR ", 0), 0u);
    ASSERT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 1u);
    EXPECT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_COMPLETED), 0u);
}

TEST_F(TftpPeerTest, WriteRequestsOtherModesAndOneByteAreIgnored)
{
    kit_.makeFile("fw.ovk", 10);
    for (const char* datagram : {"0002667700"
                                 "6f6374657400",
                                 "0001667700"
                                 "6e65746173636969"
                                 "00",
                                 "0001667700"
                                 "6d61696c00",
                                 "01", "0001667700"}) {
        send(std::string("raw ") + datagram);
        EXPECT_EQ(recvMain("0.2"), "none") << datagram;
    }
    // These datagrams are dropped before the accept callback, so the owner does not learn of them,
    // and the client gets no ERROR.
    EXPECT_EQ(kit_.accepted(), 0);
    EXPECT_EQ(kit_.listed(), 0u);
}

TEST_F(TftpPeerTest, RefusedRequestLeavesNothingListedAndTheClientHearsNothing)
{
    kit_.makeFile("fw.ovk", 10);
    kit_.setAccept(false);
    send("rrq fw.ovk");
    // The owner was asked once and declined. Unlike a name that leaves the root, this refusal
    // sends no ERROR datagram.
    EXPECT_EQ(kit_.accepted(), 1);
    EXPECT_EQ(kit_.listed(), 0u);
    EXPECT_EQ(recvMain("0.2"), "none");
}

TEST_F(TftpPeerTest, OwnerReleasingOnSendingStopsTheTransfer)
{
    kit_.makeFile("fw.ovk", 2000);
    // The release happens inside the callback, while the server is still working on the request,
    // so the server must not use the request once the callback returns.
    kit_.setOnEvent([](zup_tftp_server_request* request) {
        if (zup_tftp_server_request__get_state(request) == ZUP_TFTP_REQUEST_STATE_SENDING)
            zup_tftp_server_request__release(request);
    });
    send("rrq fw.ovk");
    // The SENDING event comes before the first block, so not even block 1 goes out.
    EXPECT_EQ(recvMain("0.2"), "none");
    EXPECT_EQ(kit_.listed(), 0u);
    // Past both the resend and the abort time: no timer of the released request is left to raise
    // an event.
    advanceMs(6000);
    EXPECT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 0u);
}

TEST_F(TftpPeerTest, SimulatedFailuresLeaveTheRequestToItsAbortTimer)
{
    kit_.makeFile("fw.ovk", 2000);
    send("rrq fw.ovk");
    EXPECT_EQ(recvMain(), "DATA 1 512");
    // Set only after block 1 has arrived, so the transfer is under way when everything begins to
    // fail.
    zup_tftp_server__set_simulated_failure_probability(kit_.server(), 100);
    send("ack 1");
    // Neither the acknowledgement nor the resend time brings a datagram. The clock stood at 0
    // until here, so the 3000 ms below reach the abort time of 5000.
    advanceMs(2000);
    EXPECT_EQ(recvMain("0.2"), "none");
    advanceMs(3000);
    ASSERT_EQ(kit_.count(ZUP_TFTP_REQUEST_STATE_ERROR), 1u);
    EXPECT_EQ(kit_.events().back().error, ZUP_ERR_TIMEDOUT);
}
