// Session data: settings, decoders per form, keep-alive supervision and meter subscriptions,
// with the millisecond clock moved by the test.
#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"
#include "scp/common/ScpSessionData.h"

#include "ScpTestHeap.h"
#include "ScpTestSupport.h"

#include "KLIB/oswrap_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "ManualClock.h"

namespace {

// Walks one session object through its life and checks what each call returns and leaves behind,
// on a clock that stands still until a test advances it. The fixture hands out an uninitialized
// session, so nearly every test on it begins with initialize. Subscriptions are seen by resetting
// the session's cursor and popping rows until it reports the end. Such a walk also uses up due
// marks and drops expired rows, so it changes what the next walk returns. The later tests count
// allocations on a replaced heap, or check the timer and the task id without a session.
struct ManualClock : testsupport::ManualClock {
    ManualClock() : testsupport::ManualClock(5000000) {}
};

// One popped row. Equality covers all three values, so a whole walk can be compared with a literal
// list in one expectation.
struct Polled {
    u32 index;
    u32 interval;
    bool due;
    bool operator==(const Polled& other) const
    {
        return index == other.index && interval == other.interval && due == other.due;
    }
};

// Lets a failed comparison print rows in readable form, for example {0,100,-} for a row that is
// not due.
std::ostream& operator<<(std::ostream& out, const Polled& p)
{
    return out << "{" << p.index << "," << p.interval << "," << (p.due ? "due" : "-") << "}";
}

// Walks all subscriptions once and returns the rows in the session's order. It uses EXPECT checks
// throughout, because the ASSERT macros need a function that returns void.
std::vector<Polled> poll(SCP::ScpSessionData& session)
{
    std::vector<Polled> out;
    EXPECT_EQ(session.resetMeterStatusIterator(), 0u);
    Polled p{};
    while (session.popMeterStatus(p.index, p.interval, p.due) == 0)
        out.push_back(p);
    // The pop that ends the walk must also clear its outputs, otherwise the last row's values
    // would still stand here.
    EXPECT_EQ(p.index, 0u);
    EXPECT_EQ(p.interval, 0u);
    EXPECT_FALSE(p.due);
    return out;
}

class ScpSessionData : public ::testing::Test {
protected:
    // Declared before the session, so the test clock is in place when the session is constructed
    // and outlives it.
    ManualClock clock;
    SCP::ScpSessionData session;
};

TEST_F(ScpSessionData, FreshSessionHasNoFormUntilInitialized)
{
    EXPECT_EQ(session.getScpFormat(), SCP::SCP_FORMAT_NONE);
    EXPECT_EQ(session.decoderPtr(), nullptr);
    // Without initialize there is no decoder, and start is refused rather than enabling a session
    // that cannot read anything.
    EXPECT_EQ(session.start(), KLIB_E_FAIL);
    EXPECT_FALSE(session.isEnabled());
}

TEST_F(ScpSessionData, InitializeSetsTheDefaults)
{
    ASSERT_EQ(session.initialize(3), 0u);
    EXPECT_FALSE(session.isEnabled());
    EXPECT_EQ(session.getScpFormat(), SCP::SCP_FORMAT_RAW);
    EXPECT_NE(dynamic_cast<SCP::ScpDecoderRAW*>(session.decoderPtr()), nullptr);
    EXPECT_EQ(session.getEncoding(), SCP::SCP_ENCODING_ASCII);
    EXPECT_EQ(session.getValueType(), SCP::SCP_VALUETYPE_RAW);
    EXPECT_EQ(session.getResolution(), 1000u);
    EXPECT_EQ(session.getKeepAliveInterval(), 0u);
    // Interval 0 means that no supervision is running, so there is nothing to time out.
    EXPECT_FALSE(session.isKeepAliveTimeout());
    EXPECT_EQ(session.getMeterCapacity(), 3u);
    // A second initialize is refused, and the start that follows shows that the refusal leaves the
    // session usable.
    EXPECT_EQ(session.initialize(3), KLIB_E_FAIL);
    EXPECT_EQ(session.start(), 0u);
    EXPECT_TRUE(session.isEnabled());
}

TEST_F(ScpSessionData, InitializeWithoutMetersFails)
{
    EXPECT_EQ(session.initialize(0), KLIB_E_FAIL);
    // The failed initialize counts as none: the session still cannot be started.
    EXPECT_EQ(session.start(), KLIB_E_FAIL);
}

TEST_F(ScpSessionData, SettingsRefuseValuesOutOfRange)
{
    ASSERT_EQ(session.initialize(1), 0u);
    EXPECT_EQ(session.setEncoding(SCP::SCP_ENCODING_UTF8), 0u);
    // The cast passes a number the setter does not accept. The getter then shows that the refused
    // call left the earlier choice in place.
    EXPECT_EQ(session.setEncoding(static_cast<SCP::ScpEncoding>(2)), SCP::ScpError::InvalidArgument);
    EXPECT_EQ(session.getEncoding(), SCP::SCP_ENCODING_UTF8);
    EXPECT_EQ(session.setValueType(SCP::SCP_VALUETYPE_NORMALIZED), 0u);
    EXPECT_EQ(session.setValueType(static_cast<SCP::ScpValueType>(2)), SCP::ScpError::InvalidArgument);
    EXPECT_EQ(session.getValueType(), SCP::SCP_VALUETYPE_NORMALIZED);
    // The lower bound is 100: 99 is refused and keeps the default of 1000, while 100 is taken. The
    // largest 32-bit value is taken too.
    EXPECT_EQ(session.setResolution(99), SCP::ScpError::InvalidArgument);
    EXPECT_EQ(session.getResolution(), 1000u);
    EXPECT_EQ(session.setResolution(100), 0u);
    EXPECT_EQ(session.setResolution(0xFFFFFFFF), 0u);
    // One below the smallest interval; 2000 is accepted in the next test.
    EXPECT_EQ(session.setKeepAliveInterval(1999), SCP::ScpError::InvalidArgument);
    EXPECT_EQ(session.getKeepAliveInterval(), 0u);
    // No interval was accepted, so there is no running timer to reset and the call fails.
    EXPECT_EQ(session.setKeepAliveTimerReset(), KLIB_E_FAIL);
}

TEST_F(ScpSessionData, KeepAliveTimesOutWithoutSignOfLife)
{
    ASSERT_EQ(session.initialize(1), 0u);
    ASSERT_EQ(session.setKeepAliveInterval(2000), 0u);
    clock.advance(1999);
    EXPECT_FALSE(session.isKeepAliveTimeout());
    // The sign of life restarts the period. After it 1999 ms pass without a timeout, although 3998
    // ms have gone by since the interval was set; one more millisecond makes 2000 since the reset.
    EXPECT_EQ(session.setKeepAliveTimerReset(), 0u);
    clock.advance(1999);
    EXPECT_FALSE(session.isKeepAliveTimeout());
    clock.advance(1);
    EXPECT_TRUE(session.isKeepAliveTimeout());
    // Stopping ends the supervision: the timeout seen a moment ago is gone and the interval is
    // back to 0.
    EXPECT_EQ(session.stop(), 0u);
    EXPECT_FALSE(session.isKeepAliveTimeout());
    EXPECT_EQ(session.getKeepAliveInterval(), 0u);
}

TEST_F(ScpSessionData, StopReturnsToDefaultsAndKeepsARawDecoder)
{
    ASSERT_EQ(session.initialize(2), 0u);
    ASSERT_EQ(session.start(), 0u);
    SCP::ScpAbstractDecoder* decoder = session.decoderPtr();
    u32 used = 0;
    // Feeds half a message, so that the decoder holds unfinished input when the session is
    // stopped.
    ASSERT_EQ(decoder->decode(reinterpret_cast<const u8*>("get "), 4, used), SCP::ScpDecodeResult::Continue);
    ASSERT_EQ(session.setEncoding(SCP::SCP_ENCODING_UTF8), 0u);
    ASSERT_EQ(session.setResolution(500), 0u);
    ASSERT_EQ(session.setMeterStart(1, 50), 0u);
    EXPECT_EQ(session.stop(), 0u);
    EXPECT_FALSE(session.isEnabled());
    EXPECT_EQ(session.getEncoding(), SCP::SCP_ENCODING_ASCII);
    EXPECT_EQ(session.getResolution(), 1000u);
    EXPECT_EQ(session.decoderPtr(), decoder);
    // Completes the message begun before the stop. Two tokens, "get" and "x", show that the same
    // decoder went on with its input and was not reset.
    EXPECT_EQ(decoder->decode(reinterpret_cast<const u8*>("x\n"), 2, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(decoder->getDataTable().size(), 2u);
    // The subscription also outlives the stop; stopping resets settings, not the meter list.
    EXPECT_EQ(poll(session).size(), 1u);
}

TEST_F(ScpSessionData, ChangingTheFormReplacesTheDecoder)
{
    ASSERT_EQ(session.initialize(1), 0u);
    SCP::ScpAbstractDecoder* raw = session.decoderPtr();
    u32 used = 0;
    ASSERT_EQ(raw->decode(reinterpret_cast<const u8*>("get "), 4, used), SCP::ScpDecodeResult::Continue);
    // Asking for the form already in use is a success that keeps the decoder object.
    EXPECT_EQ(session.changeScpFormat(SCP::SCP_FORMAT_RAW), 0u);
    EXPECT_EQ(session.decoderPtr(), raw);
    EXPECT_EQ(session.changeScpFormat(SCP::SCP_FORMAT_JSON), 0u);
    EXPECT_EQ(session.getScpFormat(), SCP::SCP_FORMAT_JSON);
    EXPECT_NE(dynamic_cast<SCP::ScpDecoderJSON*>(session.decoderPtr()), nullptr);
    // An unknown form returns 0 as well, but changes nothing, so the result alone does not tell
    // whether the form was switched.
    EXPECT_EQ(session.changeScpFormat(static_cast<SCP::ScpFormat>(7)), 0u);
    EXPECT_EQ(session.getScpFormat(), SCP::SCP_FORMAT_JSON);
    EXPECT_EQ(session.stop(), 0u);
    EXPECT_EQ(session.getScpFormat(), SCP::SCP_FORMAT_RAW);
    SCP::ScpAbstractDecoder* fresh = session.decoderPtr();
    ASSERT_NE(dynamic_cast<SCP::ScpDecoderRAW*>(fresh), nullptr);
    // The address would prove little, since a new object may land where an old one was. The single
    // token does: the "get " fed to the first decoder is not carried over.
    EXPECT_EQ(fresh->decode(reinterpret_cast<const u8*>("x\n"), 2, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(fresh->getDataTable().size(), 1u);
}

TEST_F(ScpSessionData, MeterStartKeepsOneSubscriptionPerIndexInOrder)
{
    ASSERT_EQ(session.initialize(3), 0u);
    EXPECT_EQ(session.setMeterStart(0, 100), 0u);
    EXPECT_EQ(session.setMeterStart(2, 100), 0u);
    EXPECT_EQ(session.setMeterStart(0, 100), 0u);
    // With a capacity of 3 the valid indexes are 0 to 2, for stopping as well as for starting.
    EXPECT_EQ(session.setMeterStart(3, 100), SCP::ScpSessionData::kNoSuchMeter);
    EXPECT_EQ(session.setMeterStop(3), SCP::ScpSessionData::kNoSuchMeter);
    // Index 0 was started twice but has one row, still in its first place. The clock has not
    // moved, so neither row is due.
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 100, false}, {2, 100, false}}));
    EXPECT_EQ(session.setMeterStop(0), 0u);
    // Stopping a valid index that has no subscription is a success, not an error.
    EXPECT_EQ(session.setMeterStop(1), 0u);
    EXPECT_EQ(poll(session), std::vector<Polled>({{2, 100, false}}));
    // A freed node is used again; the new subscription goes last.
    EXPECT_EQ(session.setMeterStart(1, 10), 0u);
    EXPECT_EQ(session.setMeterStart(0, 10), 0u);
    EXPECT_EQ(poll(session), std::vector<Polled>({{2, 100, false}, {1, 10, false}, {0, 10, false}}));
}

TEST_F(ScpSessionData, SubscriptionIsDueOncePerIntervalCountedFromThePoll)
{
    ASSERT_EQ(session.initialize(1), 0u);
    ASSERT_EQ(session.setMeterStart(0, 40), 0u);
    clock.advance(39);
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 40, false}}));
    // The poll comes at 44 ms, 4 ms late. The next period counts from there and not from 40, so
    // the row is not due at 83 ms and is due again at 84.
    clock.advance(5);
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 40, true}}));
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 40, false}}));
    clock.advance(39);
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 40, false}}));
    clock.advance(1);
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 40, true}}));
}

TEST_F(ScpSessionData, IntervalZeroIsDueAtEveryPoll)
{
    ASSERT_EQ(session.initialize(1), 0u);
    ASSERT_EQ(session.setMeterStart(0, 0), 0u);
    // Zero elapsed milliseconds already satisfy an interval of zero, so the row is due without the
    // clock moving.
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 0, true}}));
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 0, true}}));
}

TEST_F(ScpSessionData, NewIntervalTakesEffectAfterTheRunningPeriod)
{
    ASSERT_EQ(session.initialize(1), 0u);
    ASSERT_EQ(session.setMeterStart(0, 100), 0u);
    clock.advance(50);
    ASSERT_EQ(session.setMeterStart(0, 10), 0u);
    clock.advance(20);
    // At 70 ms the new interval is reported, but the period of 100 that was running still holds.
    // The row falls due at 100 ms, and from then on every 10 ms, as the poll at 110 shows.
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 10, false}}));
    clock.advance(30);
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 10, true}}));
    clock.advance(10);
    EXPECT_EQ(poll(session), std::vector<Polled>({{0, 10, true}}));
}

TEST_F(ScpSessionData, UnrenewedSubscriptionsExpireAfterTenSeconds)
{
    ASSERT_EQ(session.initialize(4), 0u);
    // Neighbouring rows are left to expire together, so one walk has to drop several in a row
    // before it reaches a live one.
    for (u32 index : {0u, 1u, 2u, 3u})
        ASSERT_EQ(session.setMeterStart(index, 1000), 0u);
    for (int i = 0; i < 3; ++i) {
        clock.advance(4000);
        ASSERT_EQ(session.setMeterStart(3, 1000), 0u);
    }
    // 12 s later: 0, 1 and 2 expired in a row; 3, renewed every 4 s, lives on.
    const auto polled = poll(session);
    ASSERT_EQ(polled.size(), 1u);
    EXPECT_EQ(polled[0].index, 3u);
    EXPECT_EQ(poll(session).size(), 1u);
    // Exactly 10 s after the last renewal is enough to expire. The two walks in between did not
    // count as renewals.
    clock.advance(10000);
    EXPECT_TRUE(poll(session).empty());
    EXPECT_EQ(session.setMeterStart(0, 5), 0u);
    EXPECT_EQ(poll(session).size(), 1u);
}

TEST_F(ScpSessionData, StopDuringPollingMovesTheCursorOn)
{
    ASSERT_EQ(session.initialize(3), 0u);
    ASSERT_EQ(session.setMeterStart(0, 10), 0u);
    ASSERT_EQ(session.setMeterStart(1, 10), 0u);
    ASSERT_EQ(session.setMeterStart(2, 10), 0u);
    session.resetMeterStatusIterator();
    Polled p{};
    ASSERT_EQ(session.popMeterStatus(p.index, p.interval, p.due), 0u);
    EXPECT_EQ(p.index, 0u);
    // Index 1 is the next row of the running walk. Removing it must move the cursor to index 2, or
    // the next pop would work on a released row.
    ASSERT_EQ(session.setMeterStop(1), 0u);
    ASSERT_EQ(session.popMeterStatus(p.index, p.interval, p.due), 0u);
    EXPECT_EQ(p.index, 2u);
    EXPECT_EQ(session.popMeterStatus(p.index, p.interval, p.due), KLIB_E_FAIL);
}

TEST(ScpSessionDataHeap, EverythingComesFromTheProtocolHeapAndGoesBack)
{
    scptest::ScpHeapScope scope;
    const int before = scope.heap.live;
    {
        // The inner block destroys the session before the live count is compared.
        SCP::ScpSessionData session;
        ASSERT_EQ(session.initialize(4), 0u);
        session.changeScpFormat(SCP::SCP_FORMAT_JSON);
        EXPECT_GT(scope.heap.live, before);
    }
    EXPECT_EQ(scope.heap.live, before);
    // Tags count allocations made, not blocks still held: one decoder from initialize and one from
    // the change to JSON. The list tags stay at 1, so changing the form does not rebuild the meter
    // list.
    EXPECT_EQ(scope.heap.tags["ScpSessionData::m_pDecoder"], 2);
    EXPECT_EQ(scope.heap.tags["ScpList<T>::m_pObjects"], 1);
    EXPECT_EQ(scope.heap.tags["ScpList<T>::m_pListInfo"], 1);
    EXPECT_EQ(scope.heap.tags["ScpUnicodeStringTable::m_pTable"], 3);
    EXPECT_GT(scope.heap.tags["UnicodeString"], 0);
}

TEST(ScpSessionDataHeap, ShortMemoryLeavesTheSessionUnusable)
{
    scptest::ScpHeapScope scope;
    // Moves the point of refusal one allocation further in each round, so initialize is
    // interrupted at one step after another until it has enough to succeed.
    for (int served = 0; served < 80; ++served) {
        // Set before the session is constructed, so that allocations made by its constructor are
        // counted as well.
        scope.heap.refuseAfter = served;
        const int before = scope.heap.live;
        {
            SCP::ScpSessionData session;
            const u32 result = session.initialize(2);
            if (result == 0) {
                EXPECT_EQ(session.start(), 0u);
                ASSERT_NE(session.decoderPtr(), nullptr);
                // A success must be complete: a decoder whose table got no memory may not pass as
                // initialized.
                EXPECT_EQ(session.decoderPtr()->getDataTable().capacity(), 64u);
            } else {
                EXPECT_EQ(result, KLIB_E_FAIL);
                EXPECT_EQ(session.start(), KLIB_E_FAIL);
            }
        }
        // Whatever was obtained before the refusal must be given back; the round is printed to
        // find the step that leaks.
        EXPECT_EQ(scope.heap.live, before) << served;
    }
    scope.heap.refuseAfter = -1;
}

} // namespace

namespace {

TEST(ScpTimer, OneShotOnTheMillisecondClock)
{
    ManualClock clock;
    SCP::ScpTimer timer;
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(timer.isExpired());
    EXPECT_EQ(timer.start(100), 0u);
    EXPECT_TRUE(timer.isActive());
    clock.advance(99);
    EXPECT_FALSE(timer.isExpired());
    clock.advance(1);
    EXPECT_TRUE(timer.isExpired());
    // Asking does not consume the expiry, and an expired timer stays active until it is stopped or
    // started again.
    EXPECT_TRUE(timer.isExpired());
    EXPECT_TRUE(timer.isActive());
    // Starting an expired timer begins a new period and clears the expiry.
    EXPECT_EQ(timer.start(10), 0u);
    EXPECT_FALSE(timer.isExpired());
    EXPECT_EQ(timer.stop(), 0u);
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(timer.isExpired());
}

TEST(ScpTaskId, ZeroOutsideTasks)
{
    // Starts from a nonzero value, so the 0 below must have been written by the call.
    unsigned short id = 7;
    EXPECT_EQ(SCP::ScpGetTaskId(&id), 0u);
    EXPECT_EQ(id, 0u);
    EXPECT_NE(SCP::ScpGetTaskId(nullptr), 0u);
}

} // namespace
