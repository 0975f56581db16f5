// The rack update's XMODEM transfer in a deterministic simulation (XmodemSimulation.h): fixed
// cases for the receivers and lines that once fooled the end of a transfer or failed a good rack,
// and thousands of seeded random schedules, every answer within the sender's window, held to the
// transfer's promises:
// - a success means the receiver holds the image byte for byte;
// - a clean receiver (every packet answered once and correctly, a few refused, a line that only
//   delays, up to 8 s there and back and below the receiver's own time-out) ends in success;
// - so does such a receiver answering every packet twice and refusing only the last block;
// - so does a receiver with its own 3 s time-out behind a line that queues its answers at a pace
//   of up to 2.5 s, and rx (which reads the line quiet before every NAK, its own too) behind a
//   line that loses or damages one byte, packet or answer of up to three first copies of a block;
// - after such a loss the sender is back in step (lossRecovery);
// - the sender times an answer only from the copy it answers (receivers that answer each copy
//   once);
// - every run leaves the transfer within the step's 300 s.
// Seeds that are a multiple of 5 run a second schedule of the line kinds (queued answers, rx behind
// losses), drawn apart so that every seed's first schedule is what it was before them.
// HALVARD_XMODEM_SCHEDULES sets how many random schedules run, HALVARD_XMODEM_SEED the first seed;
// a failure prints its seed, which HALVARD_XMODEM_SEED with one schedule runs again (with
// HALVARD_XMODEM_LOG naming a file for the application log of the runs; without it the log is off).
// HALVARD_XMODEM_ALL=1 goes on past a failure and lists every failing seed in one line each;
// HALVARD_XMODEM_TRACE=1 prints the trace of every fixed schedule, HALVARD_XMODEM_TIMES=1 when each ended
// and how (for comparing senders).
#include "AppLog/hlvdLogger.h"
#include "TempDir.h"
#include "XmodemSimulation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using mfusim::Loss;
using mfusim::Outcome;
using mfusim::Schedule;

// The transfer's promise holds for receivers whose every answer comes within 10 s.
const u32 kPromisedAnswerMs = 10000;

// The application log costs more than the simulation: off, unless a file is named for it.
class QuietLog {
public:
    QuietLog()
    {
        const char* path = std::getenv("HALVARD_XMODEM_LOG");
        (void)hlvdLogger_setPath(path != nullptr ? path : "");
    }
};

u64 fromEnvironment(const char* name, u64 fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// How a sender that is back in step after a loss can be late, from the schedule alone:
// - RT, the slowest round trip of the line, and R = RT + 0.5 s (at least 1 s, at most 10 s), the
//   wait after which a sender that times answers from the copies they answer sends a copy on
//   silence;
// - from the lost block N's first copy to block N+2's first copy: at most the window (10 s, for an
//   answer the sender may wait for once) + 2 x (RT + R) + the receiver's wait inside a packet and
//   its quiet time before the NAK, and for each further copy of block N that the line loses or
//   damages, the same wait and quiet, a round trip and a resend (3 s before the pace is known);
// - from then on, up to the next loss's block, each block's first copy at most 2 x (RT + R)
//   after the one before it: no wait that grows block by block.
std::string lossRecovery(const Schedule& schedule, const Outcome& outcome)
{
    const u32 roundTrip = schedule.longestAnswerMs();
    const u32 resend = std::min<u32>(10000, std::max<u32>(1000, roundTrip + 500));
    const u32 inStep = 2 * (roundTrip + resend);
    const u32 detected = schedule.byteTimeoutMs + schedule.purgeQuietMs;
    const u32 perCopy = detected + roundTrip + std::max<u32>(XMODEM_FIRST_RESEND_MS, resend);
    const std::vector<u32>& first = outcome.firstCopyMs;
    for (size_t at = 0; at < schedule.losses.size(); ++at) {
        const u32 lost = schedule.losses[at].block;
        const u32 recovery = 10000 + inStep + detected + (schedule.losses[at].copies - 1) * perCopy;
        const u32 until = at + 1 < schedule.losses.size() ? schedule.losses[at + 1].block : ~0u;
        if (lost + 2 > first.size()) {
            continue;
        }
        const u32 took = first[lost + 1] - first[lost - 1];
        if (took > recovery) {
            return "block " + std::to_string(lost + 2) + " went " + std::to_string(took) + " ms after block " +
                   std::to_string(lost) + " was lost, more than " + std::to_string(recovery) + " ms";
        }
        for (u32 block = lost + 3; block <= until && block <= first.size(); ++block) {
            const u32 gap = first[block - 1] - first[block - 2];
            if (gap > inStep) {
                return "block " + std::to_string(block) + " went " + std::to_string(gap) + " ms after block " +
                       std::to_string(block - 1) + " (" + std::to_string(block - lost) +
                       " blocks behind the loss), more than " + std::to_string(inStep) + " ms";
            }
        }
    }
    return std::string();
}

// What went wrong with a run, or empty.
std::string broken(const Schedule& schedule, const Outcome& outcome)
{
    if (outcome.succeeded && !outcome.imageWhole) {
        return "reported good with " + std::to_string(outcome.storedBytes) + " of " +
               std::to_string(schedule.imageSize) + " bytes stored";
    }
    if (!outcome.ended) {
        return "still transferring after the step's 300 s (sender state " + std::to_string(outcome.senderState) + ")";
    }
    if (schedule.clean() && !outcome.succeeded) {
        return "a clean receiver failed (sender state " + std::to_string(outcome.senderState) + ")";
    }
    if (schedule.cleanAnsweringTwice() && !outcome.succeeded) {
        return "a clean receiver answering twice failed (sender state " + std::to_string(outcome.senderState) + ")";
    }
    // The line kinds' promises, all of those broken.
    std::string faults;
    auto add = [&faults](const std::string& fault) { faults += (faults.empty() || fault.empty() ? "" : "; ") + fault; };
    if (schedule.queuedAnswers() && !outcome.succeeded) {
        add("a receiver behind queued answers failed (sender state " + std::to_string(outcome.senderState) + ")");
    }
    if (schedule.rxBehindSingleLosses() && !outcome.succeeded) {
        add("rx behind single losses failed (sender state " + std::to_string(outcome.senderState) + ")");
    }
    if (schedule.rxBehindSingleLosses()) {
        add(lossRecovery(schedule, outcome));
    }
    if (schedule.answersKnown() && !outcome.timingFault.empty()) {
        add("an answer timed from a copy it does not answer: " + outcome.timingFault);
    }
    return faults;
}

class XmodemSimulation : public testing::Test {
protected:
    // A failed run is run again with its trace, for the message.
    Outcome run(const Schedule& schedule)
    {
        const Outcome outcome = mfusim::run(schedule, dir.path());
        return broken(schedule, outcome).empty() ? outcome : mfusim::run(schedule, dir.path(), true);
    }
    QuietLog quiet;
    testsupport::TempDir dir;
};

TEST_F(XmodemSimulation, RandomSchedulesKeepTheTransfersPromises)
{
    const u64 first = fromEnvironment("HALVARD_XMODEM_SEED", 1);
    const u64 count = fromEnvironment("HALVARD_XMODEM_SCHEDULES", 3000);
    const bool all = fromEnvironment("HALVARD_XMODEM_ALL", 0) != 0;
    u64 clean = 0;
    u64 twice = 0;
    u64 succeeded = 0;
    u64 queued = 0;
    u64 lossy = 0;
    for (u64 seed = first; seed < first + count; ++seed) {
        for (int kinds = 0; kinds < 2; ++kinds) {
            const bool lineKind = kinds == 1;
            if (lineKind && !mfusim::hasLineKindSchedule(seed)) {
                break;
            }
            const Schedule schedule = lineKind ? mfusim::lineKindSchedule(seed) : mfusim::randomSchedule(seed);
            const char* which = lineKind ? " (its line kind)" : "";
            ASSERT_LE(schedule.longestAnswerMs(), kPromisedAnswerMs)
                << "seed " << seed << which << ": " << schedule.describe();
            const Outcome outcome = all ? mfusim::run(schedule, dir.path()) : run(schedule);
            const std::string fault = broken(schedule, outcome);
            if (lineKind) {
                queued += schedule.queuedAnswers() ? 1 : 0;
                lossy += schedule.rxBehindSingleLosses() ? 1 : 0;
            } else {
                clean += schedule.clean() ? 1 : 0;
                twice += schedule.cleanAnsweringTwice() ? 1 : 0;
                succeeded += outcome.succeeded ? 1 : 0;
            }
            if (all) {
                EXPECT_TRUE(fault.empty()) << "seed " << seed << which << ": " << fault << " (" << outcome.millis
                                           << " ms): " << schedule.describe();
                continue;
            }
            ASSERT_TRUE(fault.empty()) << "seed " << seed << which << " (HALVARD_XMODEM_SEED=" << seed
                                       << " HALVARD_XMODEM_SCHEDULES=1): " << fault << "\n"
                                       << schedule.describe() << "\n"
                                       << outcome.trace;
        }
    }
    // The draw covers every kind, and the faulty ones do not all fail.
    if (count >= 1000) {
        EXPECT_GT(clean, count / 3);
        EXPECT_GT(twice, count / 20);
        EXPECT_GT(succeeded, clean + twice + count / 20);
        EXPECT_GT(queued, count / 40);
        EXPECT_GT(lossy, count / 40);
    }
}

struct FixedCase {
    const char* name;
    Schedule schedule;
    bool mustSucceed;
    u32 endWithinMs; // simulated time
};

void PrintTo(const FixedCase& row, std::ostream* out)
{
    *out << row.name;
}

Schedule lateRack(u32 imageSize, u32 delayMs)
{
    Schedule s;
    s.imageSize = imageSize;
    s.startEveryMs = 1000;
    s.answerDelayMinMs = s.answerDelayMaxMs = delayMs;
    return s;
}

Schedule checksumStartBehindASlowLine()
{
    // Start NAKs every 0.5 s while the line holds the answers 1.5 s: several are still on their
    // way when the first block goes out. The last block is refused once.
    Schedule s = lateRack(8 * 1024, 1500);
    s.crcStart = false;
    s.startEveryMs = 500;
    s.refusals = {{8, 1}};
    return s;
}

Schedule answersTwice(u32 imageSize)
{
    Schedule s = lateRack(imageSize, 0);
    s.answerTwice = true;
    return s;
}

Schedule with(Schedule s, void (*change)(Schedule&))
{
    change(s);
    return s;
}

class FixedSchedules : public XmodemSimulation, public testing::WithParamInterface<FixedCase> {};

TEST_P(FixedSchedules, EndAsTheyMust)
{
    const FixedCase& c = GetParam();
    const bool traced = fromEnvironment("HALVARD_XMODEM_TRACE", 0) != 0;
    const Outcome outcome = traced ? mfusim::run(c.schedule, dir.path(), true) : run(c.schedule);
    if (traced) {
        std::printf("%s\n%s", c.schedule.describe().c_str(), outcome.trace.c_str());
    }
    if (fromEnvironment("HALVARD_XMODEM_TIMES", 0) != 0) {
        std::printf("TIME %s %u ms %s\n", c.name, outcome.millis, outcome.succeeded ? "succeeded" : "failed");
    }
    const std::string fault = broken(c.schedule, outcome);
    EXPECT_TRUE(fault.empty()) << fault << "\n" << c.schedule.describe() << "\n" << outcome.trace;
    if (c.mustSucceed) {
        EXPECT_TRUE(outcome.succeeded) << outcome.trace;
    }
    EXPECT_LE(outcome.millis, c.endWithinMs) << outcome.trace;
}

// rx's ways: an EOT is taken after a second of quiet, the rack's line follows rx's last answer.
Schedule rxBehind(Schedule s)
{
    s.eotQuietMs = 1000;
    return s;
}

// A slow rack that refuses the last block (taking it out of the stream) and the first EOT, in
// front of a receiver whose wait for a packet runs out after 2 s: its own time-out NAKs come
// in between.
Schedule slowRackRefusingTheEnd()
{
    Schedule s = rxBehind(lateRack(6 * 1024 + 9, 1300));
    s.refusals = {{7, 1}};
    s.refusedOnTheLine = true;
    s.headerTimeoutMs = 2000;
    s.eotRefusals = 1;
    return s;
}

// Blocks answered at once up to the one before the last, then later and later: the answers to
// that block's three copies 2.5, 5 and 8 s late, the last block refused twice with its NAKs 9 and
// 6 s late: slower than any answer before, each within the window, in order.
Schedule risingTowardsTheEnd(u32 imageSize)
{
    Schedule s = lateRack(imageSize, 0);
    const u32 last = (imageSize + 1023) / 1024;
    s.copyDelays = {{last - 1, 1, 2500}, {last - 1, 2, 5000}, {last - 1, 3, 8000}, {last, 1, 9000}, {last, 2, 6000}};
    s.refusals = {{last, 2}};
    return s;
}

// Every answer repeated on its own 0.1 to 0.2 s behind it, on a line 0.3 to 0.5 s late, the last
// block refused once.
Schedule repeatsOnTheirOwn()
{
    Schedule s = answersTwice(8 * 1024);
    s.answerDelayMinMs = 300;
    s.answerDelayMaxMs = 500;
    s.repeatGapMinMs = 100;
    s.repeatGapMaxMs = 200;
    s.refusals = {{8, 1}};
    return s;
}

// Every answer 2.5 s late, one block in mid-file refused once, and the rack's own NAK after 3 s of
// waiting for a packet.
Schedule lateRackWithItsOwnTimeOuts(bool refusedOnTheLine)
{
    Schedule s = lateRack(8 * 1024, 2500);
    s.headerTimeoutMs = 3000;
    s.refusals = {{4, 1}};
    s.refusedOnTheLine = refusedOnTheLine;
    return s;
}

// A serial line that releases the rack's answers one after another, `paceMs` apart, in front of a
// receiver that waits 3 s on its own (its start bytes too) and gives up at its tenth time-out,
// counted over the whole transfer or per block.
Schedule queuedAnswers(u32 imageSize, u32 paceMs, bool overTheTransfer)
{
    Schedule s;
    s.imageSize = imageSize;
    s.answerPaceMs = paceMs;
    s.headerTimeoutMs = 3000;
    s.startEveryMs = 3000;
    s.errorsOverTheTransfer = overTheTransfer;
    return s;
}

// rx over 100,001 bytes: a second's wait inside a packet, a quiet second before it NAKs a short or
// bad one, 10 s of waiting on its own (between its start bytes too), the EOT taken after a quiet
// second; behind a line that loses what `losses` says of a block's first copy.
Schedule rxBehindLosses(bool crcStart, std::vector<Loss> losses)
{
    Schedule s = rxBehind(lateRack(100001, 0));
    s.crcStart = crcStart;
    s.byteTimeoutMs = 1000;
    s.purgeQuietMs = 1000;
    s.headerTimeoutMs = 10000;
    s.startEveryMs = 10000;
    s.purgeBeforeOwnNak = true;
    s.losses = std::move(losses);
    return s;
}

// ... rx as Debian's is: 5 s of waiting on its own after a packet (a second more to read the line
// quiet before its NAK), 10 s between its start bytes.
Schedule rxBehindFirstBlockLosses(u32 imageSize, bool crcStart, Loss loss)
{
    Schedule s = rxBehindLosses(crcStart, {loss});
    s.imageSize = imageSize;
    s.headerTimeoutMs = 5000;
    return s;
}

// A plain receiver that waits `waitMs` on its own (its start bytes too) and gives up at its tenth
// time-out for one packet, in front of a rack that takes the first `times` copies of block 1 out of
// the stream and NAKs them.
Schedule firstBlockRefusedOnTheLine(bool crcStart, u32 times, u32 waitMs)
{
    Schedule s = lateRack(8 * 1024, 0);
    s.crcStart = crcStart;
    s.headerTimeoutMs = waitMs;
    s.startEveryMs = waitMs;
    s.refusals = {{1, times}};
    s.refusedOnTheLine = true;
    return s;
}

const FixedCase kFixedCases[] = {
    {"ChecksumStartBehindASlowLineLastBlockRefused", checksumStartBehindASlowLine(), true, 60000},
    {"ChecksumStartBehindASlowLine128ByteBlocks",
     with(checksumStartBehindASlowLine(),
          [](Schedule& s) {
              s.imageSize = 1152;
              s.option = TransferXModem::XMODEMOPT_SUM;
              s.refusals = {{9, 1}};
          }),
     true, 60000},
    {"ChecksumStartBehindASlowLineHundredKilobytes",
     with(checksumStartBehindASlowLine(),
          [](Schedule& s) {
              s.imageSize = 100001;
              s.refusals = {{98, 1}};
          }),
     true, 250000},
    {"AnswersTwiceLastBlockRefused",
     with(answersTwice(8 * 1024),
          [](Schedule& s) {
              s.refusals = {{8, 1}};
          }),
     true, 60000},
    {"AnswersTwiceFirstEotRefused", with(answersTwice(8 * 1024), [](Schedule& s) { s.eotRefusals = 1; }), true, 60000},
    // A receiver that races the sender ahead on a line of 10 MB/s: thousands of answers are still
    // due when the file ends, in front of the rack's line.
    {"AnswersTwiceTwoMebibytes",
     with(answersTwice(2 * 1024 * 1024),
          [](Schedule& s) {
              s.forwardBytesPerMs = 10000;
              s.bareClose = true;
          }),
     true, 120000},
    {"AnswerDelaysRisingTowardsTheEnd", risingTowardsTheEnd(8 * 1024), true, 60000},
    {"AnswerDelaysRisingTowardsTheEndHundredKilobytes", risingTowardsTheEnd(100001), true, 60000},
    {"RepeatsOnTheirOwnLastBlockRefused", repeatsOnTheirOwn(), true, 60000},
    // Each repeat 6 s behind an answer 1 to 3 s late: the repeat of the block before's ACK comes
    // up to 9 s after that block, more than 5 s after the last block first went out, while the
    // receiver refuses the last block; the window outlasts it.
    {"LateRepeatsBehindTheLastBlock",
     with(repeatsOnTheirOwn(),
          [](Schedule& s) {
              s.answerDelayMinMs = 1000;
              s.answerDelayMaxMs = 3000;
              s.repeatGapMinMs = s.repeatGapMaxMs = 6000;
          }),
     true, 120000},
    {"RepeatsRightBehindLastBlockRefused", with(repeatsOnTheirOwn(), [](Schedule& s) { s.repeatGapMaxMs = 0; }), true,
     60000},
    {"LateRackMidFileRefusalAndItsOwnTimeOuts", lateRackWithItsOwnTimeOuts(false), true, 90000},
    {"LateRackMidFileRefusalOnTheLineAndItsOwnTimeOuts", lateRackWithItsOwnTimeOuts(true), true, 90000},
    // ... over a hundred kilobytes: its own NAKs raise doubt no block after the refused one pays for.
    {"LateRackMidFileRefusalAndItsOwnTimeOutsHundredKilobytes",
     with(lateRackWithItsOwnTimeOuts(true), [](Schedule& s) { s.imageSize = 100001; }), true, 280000},
    // The rack's "OK" byte by byte, 5 s apart, right behind the EOT's ACK.
    {"ClosingLineByteByByte",
     with(lateRack(5 * 1024, 0),
          [](Schedule& s) {
              s.closeEveryByteMs = 5000;
              s.bareClose = true;
              s.copyDelays = {{2, 1, 1500}}; // block 2 goes twice
          }),
     true, 60000},
    // Every answer 1.3 s late: nothing refused, and the end is not given up for answers long come.
    {"EveryAnswerLate", rxBehind(lateRack(100001, 1300)), true, 200000},
    {"EveryAnswerLateLastBlockAndFirstEotRefused", slowRackRefusingTheEnd(), true, 60000},
    // ... and silent from then on: the transfer's 30 s of silence end it, not the step's 300 s.
    {"EveryAnswerLateEotRefusedThenSilent",
     with(slowRackRefusingTheEnd(), [](Schedule& s) { s.silentAfterEotRefusal = true; }), false, 80000},
    // The EOT's ACK garbled on the line, the rack's "OK" right behind it.
    {"NulInPlaceOfTheEotsAck",
     with(lateRack(5 * 1024 + 1, 0),
          [](Schedule& s) {
              s.eotAnswerByte = 0;
              s.bareClose = true;
          }),
     true, 20000},
    {"PrintableByteInPlaceOfTheEotsAck",
     with(lateRack(5 * 1024 + 1, 0),
          [](Schedule& s) {
              s.eotAnswerByte = '#';
              s.bareClose = true;
          }),
     true, 20000},
    // ... garbled into a letter: "xOK" is a word, no answer, and the update is not taken as done.
    {"LetterInPlaceOfTheEotsAck",
     with(lateRack(5 * 1024 + 1, 0),
          [](Schedule& s) {
              s.eotAnswerByte = 'x';
              s.bareClose = true;
          }),
     false, 60000},
    // The rack's receiver gives up with its line and no cancel: the transfer ends there.
    {"RackErrorLineInTheDataPhase", with(lateRack(20 * 1024, 0), [](Schedule& s) { s.rackErrorAtBlock = 5; }), false,
     5000},
    // A serial line that needs 1.6 to 2.5 s for each answer: the next packet must go on the answer,
    // before the receiver's own 3 s run out, and its own NAKs must not draw copies whose answers
    // queue in front of the next block's. Each within the time of the sender before the books
    // (which passes these) and the end's 10 s, and a fifth more.
    {"AnswersQueuedTwoAndAHalfSecondsApart", queuedAnswers(8 * 1024, 2500, true), true, 77000},
    {"AnswersQueuedTwoAndAHalfSecondsApartTimeOutsPerBlock", queuedAnswers(8 * 1024, 2500, false), true, 77000},
    {"AnswersQueuedOnePointSixSecondsApartHundredKilobytes", queuedAnswers(100001, 1600, true), true, 228000},
    {"AnswersQueuedOnePointSixSecondsApartHundredKilobytesTimeOutsPerBlock", queuedAnswers(100001, 1600, false), true,
     228000},
    {"AnswersQueuedTwoSecondsApartHundredKilobytes", queuedAnswers(100001, 2000, true), true, 282000},
    {"AnswersQueuedTwoSecondsApartHundredKilobytesTimeOutsPerBlock", queuedAnswers(100001, 2000, false), true, 282000},
    // rx behind a line that loses one byte, one packet or one answer: one block's retry, then the
    // sender is in step again (lossRecovery); each within 20 s more than the sender before the
    // books took (which passes these).
    {"RxOneByteOfBlockFiveLost", rxBehindLosses(false, {{5, Loss::Byte}}), true, 34000},
    {"RxBlockFiveLostWhole", rxBehindLosses(false, {{5, Loss::Packet}}), true, 33000},
    {"RxBlockFivesAckLost", rxBehindLosses(false, {{5, Loss::Answer}}), true, 33000},
    {"RxCrcStartOneByteOfBlockFiveLost", rxBehindLosses(true, {{5, Loss::Byte}}), true, 64000},
    {"RxCrcStartBlockFiveLostWhole", rxBehindLosses(true, {{5, Loss::Packet}}), true, 63000},
    {"RxCrcStartBlockFivesAckLost", rxBehindLosses(true, {{5, Loss::Answer}}), true, 63000},
    {"RxOneByteLostOfBlocksFiveSixtyAndNinetyEight",
     rxBehindLosses(false, {{5, Loss::Byte}, {60, Loss::Byte}, {98, Loss::Byte}}), true, 50000},
    {"RxOneByteOfBlockNinetyLost", rxBehindLosses(false, {{90, Loss::Byte}}), true, 34000},
    // The first block damaged or lost: a few seconds, and the sender is in step with rx again (its
    // own NAK, and a block that reaches it while it reads the line quiet, are not refused blocks).
    {"RxBlockOneDamagedOnce", rxBehindFirstBlockLosses(100001, false, {1, Loss::Damage}), true, 40000},
    {"RxBlockOneDamagedThreeTimes", rxBehindFirstBlockLosses(100001, false, {1, Loss::Damage, 3}), true, 42000},
    {"RxBlockOneLostTwice", rxBehindFirstBlockLosses(100001, false, {1, Loss::Packet, 2}), true, 42000},
    {"RxBlockOneByteLostTwice", rxBehindFirstBlockLosses(100001, false, {1, Loss::Byte, 2}), true, 42000},
    {"RxBlockOneDamagedThreeTimesEightKilobytes", rxBehindFirstBlockLosses(8 * 1024, false, {1, Loss::Damage, 3}), true,
     42000},
    {"RxCrcStartBlockOneDamagedThreeTimes", rxBehindFirstBlockLosses(100001, true, {1, Loss::Damage, 3}), true, 86000},
    {"RxBlockOnesAckLost", rxBehindFirstBlockLosses(100001, false, {1, Loss::Answer}), true, 42000},
    {"PlainReceiverCrcStartBlockOneRefusedFourTimes", firstBlockRefusedOnTheLine(true, 4, 3000), true, 40000},
    {"PlainReceiverCrcStartBlockOneRefusedFiveTimes", firstBlockRefusedOnTheLine(true, 5, 3000), true, 40000},
    // ... with a checksum start, whose NAKs before its first ACK may be its start repeated: each
    // refusal's copy waits for the silence.
    {"PlainReceiverNakStartBlockOneRefusedFiveTimes", firstBlockRefusedOnTheLine(false, 5, 3000), true, 50000},
    {"PlainReceiverWaitingTenSecondsBlockOneRefusedFiveTimes", firstBlockRefusedOnTheLine(false, 5, 10000), true,
     50000},
    // A line whose answers take 0.5 to 5 s, with a refusal at block 3: the pace is not given an
    // owed answer up by before it was measured on a few answers (a late one would pass for the
    // next block's, and the refusal at block 10 then meet a block it cannot take).
    {"JitteryLineAndARefusalBeforeThePaceIsKnown", mfusim::randomSchedule(17684), true, 120000},
    // A line whose answers take 3.2 to 4.8 s: the receiver's own NAK crosses the copy of block 1 on
    // its way, and settles an answer still owed, wrongly; no answer is timed from then on (the
    // copy's ACK would pass for block 2's and be timed from block 2).
    {"JitteryLineAndAnOwnNakCrossingTheCopy", mfusim::randomSchedule(64943), false, 120000},
    // A receiver that started with 'C' behind answers queued 2.7 s apart refuses block 1: its NAK
    // after its own 3 s wait, behind the refusal, is its own, not a refusal of the copy on its way
    // (whose ACK would then be timed from the copy after it).
    {"QueuedAnswersCrcStartRefusingBlockOne", mfusim::lineKindSchedule(139560), false, 120000},
    // A receiver that asks for CRC, gets no block within its four 'C' (1.25 s each way) and falls
    // back to NAKs, refusing every CRC block as bad and never giving up: the transfer succeeds or
    // ends within about a minute, not at the step's 300 s.
    {"CrcStartRunsOutBehindASlowLine",
     with(lateRack(8 * 1024, 1250),
          [](Schedule& s) {
              s.forwardDelayMinMs = s.forwardDelayMaxMs = 1250;
              s.crcStartTries = 4;
              s.errorLimit = 1000;
          }),
     false, 70000},
};

INSTANTIATE_TEST_SUITE_P(Roads, FixedSchedules, testing::ValuesIn(kFixedCases),
                         [](const testing::TestParamInfo<FixedCase>& param) { return std::string(param.param.name); });

} // namespace
