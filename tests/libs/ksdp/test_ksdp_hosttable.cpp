// The host table: who is new, who changed, who was lost, and that lost hosts give their entries
// back. The clock is ours, so lifetimes pass without waiting.
#include "ksdp/ksdp_hosttable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ManualClock.h"

namespace {
struct Report {
    u8 lastAddressByte;
    bool present;
};

class KsdpHostTableTest : public ::testing::Test {
protected:
    void advanceMs(u32 ms) { clock_.advance(ms); }

    // Declared before table_, so the clock is in place when the table is constructed and outlasts
    // it.
    testsupport::ManualClock clock_{1000000};

    // A host announcing 10.0.x.y, heard from sender 10.1.x.y.
    static _KSDP_HOST_INFO host(u32 number, u8 payloadByte = 0)
    {
        _KSDP_HOST_INFO h;
        // Zeroing first gives two calls with the same arguments the same field values, unset name
        // included, so a repeated packet does not look changed.
        std::memset(&h, 0, sizeof h);
        h.family = 4;
        h.address.family = NETC_AF_INET;
        h.address.addr[0] = 10;
        h.address.addr[2] = static_cast<u8>(number >> 8);
        h.address.addr[3] = static_cast<u8>(number);
        h.senderAddress = h.address;
        h.senderAddress.addr[1] = 1;
        h.payloadLength = 1;
        h.payload[0] = payloadByte;
        return h;
    }

    // Collects the changes pending since the last call. Reporting uses them up, so tests drain
    // once to discard the reports of their preparation and again to see only what followed.
    std::vector<Report> drain()
    {
        std::vector<Report> reports;
        table_.notifyChanges([&reports](const _KSDP_HOST_INFO& h, bool present) {
            reports.push_back(Report{h.address.addr[3], present});
        });
        return reports;
    }

    KsdpHostTable table_;
};
} // namespace

TEST_F(KsdpHostTableTest, NewHostIsReportedOnceAndTheSamePacketAgainNotAtAll)
{
    EXPECT_TRUE(table_.record(host(1)));
    std::vector<Report> reports = drain();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].present);
    EXPECT_FALSE(table_.record(host(1)));
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(table_.presentCount(), 1u);
}

TEST_F(KsdpHostTableTest, ChangedPayloadIsReportedAgain)
{
    table_.record(host(1, 0));
    drain();
    // The result tells whether there is something new to report, not whether the host is known:
    // the address is the same, only the payload byte went from 0 to 9.
    EXPECT_TRUE(table_.record(host(1, 9)));
    std::vector<Report> reports = drain();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].present);
    EXPECT_EQ(table_.presentHost(0)->payload[0], 9);
}

TEST_F(KsdpHostTableTest, HostIsLostSixSecondsAfterItsLastPacket)
{
    table_.record(host(1));
    drain();
    advanceMs(5000);
    table_.record(host(1)); // heard again: the lifetime starts over
    // Counted from the first packet this is 5000 + 5999 = 10999 ms, but only 5999 ms since the
    // last one. One more millisecond makes 6000, and the host is lost at exactly that age.
    advanceMs(5999);
    EXPECT_FALSE(table_.age());
    advanceMs(1);
    EXPECT_TRUE(table_.age());
    std::vector<Report> reports = drain();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].present);
    EXPECT_EQ(table_.presentCount(), 0u);
    // A loss is signalled once; ageing again finds nothing new.
    EXPECT_FALSE(table_.age());
}

TEST_F(KsdpHostTableTest, TheSenderAddressIsPartOfTheIdentity)
{
    _KSDP_HOST_INFO viaOtherRoute = host(1);
    viaOtherRoute.senderAddress.addr[1] = 2;
    table_.record(host(1));
    EXPECT_TRUE(table_.record(viaOtherRoute));
    EXPECT_EQ(table_.presentCount(), 2u);
}

TEST_F(KsdpHostTableTest, PresentHostsAreListedInTableOrder)
{
    table_.record(host(5));
    table_.record(host(6));
    table_.record(host(7));
    advanceMs(3000);
    table_.record(host(5));
    table_.record(host(7));
    advanceMs(3000);
    // At 6000 ms host 6 has been silent all the time, hosts 5 and 7 only for 3000 ms. Indexes then
    // count present hosts only, so host 7 moves up from 2 to 1.
    table_.age(); // host 6 is lost
    ASSERT_EQ(table_.presentCount(), 2u);
    EXPECT_EQ(table_.presentHost(0)->address.addr[3], 5);
    EXPECT_EQ(table_.presentHost(1)->address.addr[3], 7);
    EXPECT_EQ(table_.presentHost(2), nullptr);
}

TEST_F(KsdpHostTableTest, FullTableIgnoresNewHostsUntilALostOneHasBeenReported)
{
    // The numbers run from 0 to KSDP_MAX_HOSTS - 1. Host 500 has to lie outside them, or it would
    // be a known host instead of a new one.
    for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i)
        ASSERT_TRUE(table_.record(host(i)));
    EXPECT_FALSE(table_.record(host(500)));
    // Uses up the reports of the new hosts, so that the later drain counts losses alone.
    drain();
    advanceMs(KSDP_HOST_LIFETIME_MS);
    ASSERT_TRUE(table_.age());
    // Lost but not yet reported: the entries still belong to their hosts.
    EXPECT_FALSE(table_.record(host(500)));
    EXPECT_EQ(drain().size(), KSDP_MAX_HOSTS);
    EXPECT_TRUE(table_.record(host(500)));
    EXPECT_EQ(table_.presentCount(), 1u);
}

TEST_F(KsdpHostTableTest, HostBackBeforeItsLossWasReportedIsReportedPresent)
{
    table_.record(host(1));
    drain();
    advanceMs(KSDP_HOST_LIFETIME_MS);
    table_.age();
    table_.record(host(1));
    // The loss and the return fall between two drains, so they merge into one report with the
    // latest state.
    std::vector<Report> reports = drain();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].present);
}

TEST_F(KsdpHostTableTest, ClearForgetsEverythingWithoutReports)
{
    table_.record(host(1));
    // The new host has not been drained yet, so this also drops a pending report.
    table_.clear();
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(table_.presentCount(), 0u);
    EXPECT_FALSE(table_.entry(0).inUse);
}
