// The XMODEM sender against Debian's rx (lrzsz 0.12.21) over a socketpair.
#include "KLIB/klib_status.h"
#include "XmodemRxRun.h"
#include "XmodemTestKit.h"

#include <gtest/gtest.h>

using mfutest::LogFile;
using mfutest::paddedImage;
using mfutest::runIntoRx;

namespace {

struct RxCase {
    const char* name;
    u32 size;
    TransferXModem::XMODEMOPT option;
};

void PrintTo(const RxCase& row, std::ostream* out)
{
    *out << row.name;
}

class XmodemIntoRx : public testing::TestWithParam<RxCase> {
protected:
    LogFile log;
};

TEST_P(XmodemIntoRx, RxKeepsTheImageFollowedOnlyByPadding)
{
    const RxCase c = GetParam();
    const std::string image = mfutest::randomBytes(c.size, c.size + 11);
    const auto run = runIntoRx(image, c.option, {}, 60000);
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_EQ(run.rxExit, 0);
    EXPECT_EQ(run.state, TRANSFER_STATE_FINISHED);
    EXPECT_EQ(run.endCode, XMODEM_END_OK);
    // rx without -c asks with NAK: the sum, and the option's block size.
    const u32 blockSize = c.option == TransferXModem::XMODEMOPT_1K ? 1024 : 128;
    EXPECT_TRUE(run.received == paddedImage(image, blockSize)) << run.received.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemIntoRx,
                         testing::Values(RxCase{"Empty1K", 0, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"One1K", 1, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"B127_1K", 127, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"B128_1K", 128, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"B1023_1K", 1023, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"B1024_1K", 1024, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"B1025_1K", 1025, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"KiB300_1K", 300 * 1024, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"Firmware1K", 0x60F010, TransferXModem::XMODEMOPT_1K},
                                         RxCase{"B1000Sum", 1000, TransferXModem::XMODEMOPT_SUM},
                                         RxCase{"B1000Crc", 1000, TransferXModem::XMODEMOPT_CRC}),
                         [](const testing::TestParamInfo<RxCase>& param) { return std::string(param.param.name); });

TEST(XmodemIntoRxWithErrors, NaksFromRxAreAllAnswered)
{
    LogFile log;
    const std::string image = mfutest::randomBytes(100 * 1024, 5);
    const auto run = runIntoRx(image, TransferXModem::XMODEMOPT_1K, {"--errors", "8192"}, 60000);
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_EQ(run.rxExit, 0);
    EXPECT_EQ(run.state, TRANSFER_STATE_FINISHED);
    // The start, then one per injected error: rx counts the bytes it reads, repeats included, so
    // the number of errors depends a little on timing; all below the sender's limit of 25.
    EXPECT_GE(run.naksSeen, 1u + 12u);
    EXPECT_LE(run.naksSeen, 1u + 20u);
    EXPECT_TRUE(run.received == paddedImage(image, 1024));
}

// An error in every block: rx gives up on its tenth try of the first one, before the sender's
// limit of 25 NAKs.
TEST(XmodemIntoRxWithErrors, RxGivingUpWithCansEndsTheTransferCancelled)
{
    LogFile log;
    const auto run =
        runIntoRx(mfutest::randomBytes(200 * 1024, 6), TransferXModem::XMODEMOPT_1K, {"--errors", "1000"}, 60000);
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_EQ(run.state, TRANSFER_STATE_FINISHED);
    EXPECT_EQ(run.endCode, XMODEM_END_CANCELLED);
    EXPECT_TRUE(log.contains("[XMODEM] !!!! Received Cancel Command"));
    EXPECT_LT(run.naksSeen, 1u + 25u);
    EXPECT_NE(run.rxExit, 0);
}

} // namespace
