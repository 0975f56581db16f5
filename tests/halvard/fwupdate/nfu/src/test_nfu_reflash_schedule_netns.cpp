// A module given up a few tens of milliseconds before its own "done" and flashed again at once,
// as a deterministic simulation. A model of the module: the last statuses of its old flash and
// its "done"; after it a busy spell in which a flash request is refused ("upgrade already in
// progress"); later a request starts a new flash, which fetches and writes for 8 s. A link that
// delays each status and keeps their order. The dialog's give-up and new flash go through the
// facade; the module's statuses reach the engine's status handler on the engine thread as the
// control-and-monitoring client hands them over; the engine clock is moved to each event's time,
// and each event is taken in before the next. Whatever the order of the old "done", the new
// request and the module's answer, the dialog hears the refusal once, or "finished" only at the
// new flash's own "done"; seeded schedules sweep the moments (NFU_REFLASH_SCHEDULES of them),
// and a failure names its seed.
#include "FacadeOnServices.h"

#include "conmon/conmon_message.h"
#include "corventa/conmon_corventa_upgrade.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon_private.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nfutest::NfuFacadeGiveUp;

const u16 kGetFile = CONMON_CORVENTA_UPGRADE_STATE_GET_FILE;
const u16 kDone = CONMON_CORVENTA_UPGRADE_STATE_DONE;
const u16 kFail = CONMON_CORVENTA_UPGRADE_STATE_FAIL;
const u16 kWrite = CONMON_CORVENTA_UPGRADE_STATE_WRITE;
const u16 kAlreadyInProgress = 0x30E;
const int kNewFlashMs = 8000;

// Milliseconds from the dialog's give-up.
struct Moments {
    const char* name;
    int oldDone; // the old flash's "done" leaves the module
    int reflash; // the dialog asks for the new flash
    int heard;   // the new request takes this long to reach the module
    int busy;    // after its "done" the module refuses a request this long
    int latency; // a status takes this long to reach the engine (-1: drawn for each)
};

void PrintTo(const Moments& moments, std::ostream* out)
{
    *out << moments.name;
}

struct Status {
    u16 state;
    u16 error;
    u32 done;
    u32 total;
};

struct Event {
    enum Kind { GiveUp, Reflash, Arrives } kind;
    int at;
    Status status;
    bool newFlashDone;
};

struct Plan {
    std::vector<Event> events; // in time order
    bool refused;              // the module refuses the new request
    std::string text;
};

// What the module sends, and when its statuses reach the engine.
Plan plan(const Moments& m, const std::function<int()>& latency)
{
    Plan made;
    const int heardAt = m.reflash + m.heard;
    made.refused = heardAt < m.oldDone + m.busy;
    struct Sent {
        int at;
        Status status;
        bool newFlashDone;
    };
    std::vector<Sent> sent = {{m.oldDone - 50, {kWrite, 0, 150, 200}, false},
                              {m.oldDone - 25, {kWrite, 0, 190, 200}, false},
                              {m.oldDone, {kDone, 0, 200, 200}, false}};
    if (made.refused) {
        sent.push_back({heardAt, {kFail, kAlreadyInProgress, 0, 0}, false});
    } else {
        sent.push_back({heardAt + 5, {kGetFile, 0, 0, 0}, false});
        sent.push_back({heardAt + kNewFlashMs / 2, {kWrite, 0, 100, 200}, false});
        sent.push_back({heardAt + kNewFlashMs, {kDone, 0, 200, 200}, true});
    }
    std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.at < b.at; });
    made.events = {{Event::GiveUp, 0, {}, false}, {Event::Reflash, m.reflash, {}, false}};
    int linkFree = INT_MIN;
    for (const Sent& one : sent) {
        linkFree = std::max(linkFree, one.at + latency());
        made.events.push_back({Event::Arrives, linkFree, one.status, one.newFlashDone});
    }
    std::stable_sort(made.events.begin(), made.events.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    std::ostringstream text;
    text << (made.refused ? "refused" : "new flash") << ":";
    for (const Event& event : made.events) {
        text << " " << event.at
             << (event.kind == Event::GiveUp    ? " give-up"
                 : event.kind == Event::Reflash ? " re-flash"
                                                : " status ")
             << (event.kind == Event::Arrives ? std::to_string(event.status.state) : "");
    }
    made.text = text.str();
    return made;
}

void putU16(u8* body, size_t at, u16 value)
{
    body[at] = static_cast<u8>(value >> 8);
    body[at + 1] = static_cast<u8>(value);
}

void putU32(u8* body, size_t at, u32 value)
{
    putU16(body, at, static_cast<u16>(value >> 16));
    putU16(body, at + 2, static_cast<u16>(value));
}

class ReflashSchedule : public NfuFacadeGiveUp {
protected:
    // The module's status as the control-and-monitoring client hands it to the engine.
    void arrives(const Status& status)
    {
        u8 body[64] = {};
        conmon_corventa_message_size_info size{0, 0};
        conmon_corventa_init_upgrade_status(body, &size);
        putU16(body, 8, status.state);
        putU16(body, 10, status.error);
        putU32(body, 12, 0x02 | 0x04); // the error and the progress are given
        putU32(body, 16, status.done);
        putU32(body, 20, status.total);
        conmon_message message{};
        ASSERT_EQ(
            conmon_message_init(&message, 0xFFFF, CONMON_VENDOR_ID_CORVENTA, body, static_cast<uint16_t>(size.used)),
            ZUP_ERR_SUCCESS);
        ASSERT_TRUE(nfatest::onEngine([&] {
            if (nfa_device_t* device = nfa_device_get("mod01")) {
                nfa_conmon_detail::on_upgrade_status(device, &message.head, message.body);
            }
        }));
        takenIn();
    }
    // What the last step queued on the engine (the facade's own requests) has run.
    void takenIn()
    {
        ASSERT_TRUE(nfatest::onEngine([] {}));
    }

    // The old flash, taken up and writing.
    void oldFlashWrites()
    {
        ASSERT_TRUE(nfatest::untilOnEngine([] { return nfa_device_get("mod01")->state == NFA_DEVICE_STATE_READY; }));
        ASSERT_NO_FATAL_FAILURE(askForAFlash());
        takenIn();
        const size_t before = m_dialog.count();
        ASSERT_NO_FATAL_FAILURE(arrives({kGetFile, 0, 0, 0}));
        ASSERT_NO_FATAL_FAILURE(arrives({kWrite, 0, 100, 200}));
        ASSERT_GE(m_dialog.waitFor("cb 4 state 2", before, 0), 0) << "the old flash writes";
    }

    // Runs the plan from the old flash on, then lets the engine's own bounds pass.
    void run(const Plan& made)
    {
        SCOPED_TRACE(made.text);
        ASSERT_NO_FATAL_FAILURE(oldFlashWrites());
        size_t givenUp = 0;
        size_t reflashed = 0;
        size_t newFlashStarts = SIZE_MAX;
        size_t newFlashDone = SIZE_MAX;
        int now = made.events.front().at;
        for (const Event& event : made.events) {
            m_clock.advanceMillis(event.at - now);
            now = event.at;
            switch (event.kind) {
            case Event::GiveUp:
                givenUp = m_dialog.count();
                ASSERT_EQ(m_facade->giveUpUpdate("mod01"), 0u);
                takenIn();
                break;
            case Event::Reflash:
                reflashed = m_dialog.count();
                ASSERT_NO_FATAL_FAILURE(askForAFlash());
                takenIn();
                break;
            case Event::Arrives:
                if (event.status.state == kGetFile) {
                    newFlashStarts = m_dialog.count();
                }
                if (event.newFlashDone) {
                    newFlashDone = m_dialog.count();
                }
                ASSERT_NO_FATAL_FAILURE(arrives(event.status));
                break;
            }
        }
        // Past the engine's 10 s for a flash to be taken up.
        for (int step = 0; step < 4; ++step) {
            m_clock.advanceSeconds(3);
            takenIn();
            takenIn();
        }
        // The lock's traffic is not looked at here; its lines must not fill the pipe.
        (void)m_cmm->none({"\"nothing\""}, 20);

        // What the dialog heard from the give-up on (the file server's reports aside): nothing
        // before the module's answer to the new request.
        const size_t answered = made.refused ? reflashed : newFlashStarts;
        const std::vector<std::string> entries = m_dialog.entries();
        std::vector<std::string> heard;
        std::vector<size_t> finished;
        for (size_t i = givenUp; i < entries.size(); ++i) {
            if (entries[i].compare(0, 5, "send ") == 0) {
                continue;
            }
            EXPECT_GE(i, answered) << "before the module's answer: " << entries[i];
            heard.push_back(entries[i]);
            if (entries[i].compare(0, 13, "cb 4 state 3 ") == 0) {
                finished.push_back(i);
            }
        }
        if (made.refused) {
            EXPECT_EQ(heard, std::vector<std::string>{"err 9 0xCFFF mod01"}) << "the refusal, once, and nothing else";
            EXPECT_NE(m_facade->getDeviceUpdateState("mod01"), static_cast<u32>(NfuUpdate_FINISHED));
        } else {
            for (const std::string& entry : heard) {
                EXPECT_NE(entry.compare(0, 4, "err "), 0) << entry;
            }
            ASSERT_EQ(finished.size(), 1u) << "told finished " << finished.size() << " times";
            EXPECT_GE(finished.front(), newFlashDone) << "told finished before the new flash's own done";
            EXPECT_EQ(m_facade->getDeviceUpdateState("mod01"), static_cast<u32>(NfuUpdate_FINISHED));
        }
    }
};

class ReflashMoment : public ReflashSchedule, public testing::WithParamInterface<Moments> {};

TEST_P(ReflashMoment, RefusalOnceOrFinishedOnlyAtTheNewFlashsDone)
{
    const Moments& moments = GetParam();
    ASSERT_NO_FATAL_FAILURE(targetAModuleThatTakesNothingUp());
    ASSERT_NO_FATAL_FAILURE(run(plan(moments, [&] { return moments.latency; })));
}

INSTANTIATE_TEST_SUITE_P(Moments, ReflashMoment,
                         testing::Values(
                             // The old "done" reaches the engine after the new request went out, the
                             // refusal after it.
                             Moments{"RefusedAfterTheOldDone", 30, 0, 40, 200, 10},
                             // The module heard the new request after its "done" and flashes again.
                             Moments{"NewFlashAfterTheOldDone", 30, 5, 40, 0, 10},
                             // The refusal comes first, the old flash's last statuses after it.
                             Moments{"RefusedBeforeTheOldDone", 100, 0, 5, 0, 10}),
                         [](const testing::TestParamInfo<Moments>& row) { return std::string(row.param.name); });

int scheduleCount()
{
    const char* asked = std::getenv("NFU_REFLASH_SCHEDULES");
    const int count = asked != nullptr ? std::atoi(asked) : 0;
    return count > 0 ? count : 24;
}

// The give-up from 20 ms after the old "done" left the module to 80 ms before it, the new
// request up to 30 ms after the give-up, each way 1 to 40 ms, a busy spell of up to 50 ms.
TEST_F(ReflashSchedule, SeededSweepFindsNoOtherOutcome)
{
    ASSERT_NO_FATAL_FAILURE(targetAModuleThatTakesNothingUp());
    int refused = 0;
    const int count = scheduleCount();
    for (int seed = 1; seed <= count && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 draw(static_cast<std::mt19937::result_type>(seed));
        const auto within = [&](int low, int high) { return low + static_cast<int>(draw() % (high - low + 1)); };
        Moments moments{"drawn", within(-20, 80), within(0, 30), within(1, 40), within(0, 50), -1};
        const Plan made = plan(moments, [&] { return within(1, 40); });
        refused += made.refused ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(run(made));
    }
    // Both answers of the module come up in the sweep.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, count);
}

} // namespace
