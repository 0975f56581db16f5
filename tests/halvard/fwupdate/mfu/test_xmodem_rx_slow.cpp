// The runs against rx that wait for rx's own timers: a CRC start (rx sends 'C' every 14 s, the
// sender starts at the fourth) and the 25th NAK.
#include "XmodemRxRun.h"
#include "XmodemTestKit.h"

#include <gtest/gtest.h>

using mfutest::LogFile;
using mfutest::paddedImage;
using mfutest::runIntoRx;

TEST(XmodemIntoRxSlow, CrcStartAtTheFourthC)
{
    LogFile log;
    const std::string image = mfutest::randomBytes(300 * 1024 + 5, 9);
    const auto run = runIntoRx(image, TransferXModem::XMODEMOPT_1K, {"-c"}, 100000);
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_EQ(run.rxExit, 0);
    EXPECT_EQ(run.state, TRANSFER_STATE_FINISHED);
    EXPECT_TRUE(run.received == paddedImage(image, 1024));
    EXPECT_GT(run.seconds, 30.0); // three 'C' went unanswered
}

TEST(XmodemIntoRxSlow, TheTwentyFifthNakAbortsTheTransfer)
{
    LogFile log;
    const auto run =
        runIntoRx(mfutest::randomBytes(200 * 1024, 10), TransferXModem::XMODEMOPT_1K, {"--errors", "5000"}, 100000);
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_EQ(run.state, TRANSFER_STATE_ABORTED);
    EXPECT_EQ(run.endCode, XMODEM_END_CANCELLED);
    EXPECT_EQ(run.naksSeen, 1u + 25u);
    EXPECT_TRUE(log.contains("[ERROR] !!!!TRANSFER_STATE_ABORTED #1"));
}
