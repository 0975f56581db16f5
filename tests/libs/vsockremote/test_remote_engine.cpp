// Frame engine: composing, acknowledging, answering, time-outs, link failures and the checks
// every received frame passes.
#include "EnginePair.h"
#include "LinkCapture.h"
#include "vsock/vsock_types.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using enginetest::EnginePair;
using enginetest::ManualClock;

// What the test handlers saw.
struct Observed {
    int execCalls = 0;
    int pendingRuns = 0; // runs of the pending handler before it completes
    int returnCalls = 0;
    int timeouts = 0;
    s32 lastTimeoutSocket = -1;
    std::vector<std::vector<u8>> returnedParams;
    bool execSawAckQueued = false;
};
// The handlers are plain functions in a constant table, so they report through this global. SetUp
// replaces it before each test, as counts would otherwise carry over.
Observed gSeen;

T_VSOCK_REMOTE_MANAGE* gEngineB = nullptr;

// Echoes the request's parameters.
s32 echoExec(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, T_VSOCK_REMOTE_CMD* response,
             u32* frameState, T_VSOCK_REMOTE_MANAGE*, T_VSOCK_REMOTE_LIST* sendQueue)
{
    ++gSeen.execCalls;
    // The acknowledgement was queued before the handler runs.
    gSeen.execSawAckQueued = sendQueue->head != nullptr && (sendQueue->head->code[0] & 0xC0) == 0x40;
    // The values go back as raw bytes, without conversion. The sender already wrote its number in
    // big-endian order, so the copy decodes to the same number at the requester.
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(vsock_cmd_addParam(response, params[i].value, params[i].length, false), 0);
    EXPECT_EQ(vsock_cmd_finalize(sendQueue, response), 0);
    *frameState = VSOCK_RX_DONE;
    return 0;
}

// Completes on its third run.
s32 pendingExec(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM*, u32, T_VSOCK_REMOTE_CMD* response, u32* frameState,
                T_VSOCK_REMOTE_MANAGE*, T_VSOCK_REMOTE_LIST* sendQueue)
{
    // The first two runs return 0xFACE0005 with nothing queued and frameState untouched, on which
    // the engine keeps the request and calls again later. The third run answers 42.
    if (++gSeen.pendingRuns < 3)
        return static_cast<s32>(0xFACE0005u);
    const s32 result = 42;
    EXPECT_EQ(vsock_cmd_addParam(response, &result, 4, true), 0);
    EXPECT_EQ(vsock_cmd_finalize(sendQueue, response), 0);
    *frameState = VSOCK_RX_DONE;
    return 0;
}

// What this returns becomes the requester's result, so an echoed 0x01020304 shows up there
// unchanged. An answer without parameters gives 0.
s32 recordReturn(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*, T_VSOCK_REMOTE_CONTEXT*,
                 void*)
{
    ++gSeen.returnCalls;
    gSeen.returnedParams.clear();
    for (u32 i = 0; i < count; ++i)
        gSeen.returnedParams.emplace_back(params[i].value, params[i].value + params[i].length);
    s32 result = 0;
    if (count > 0)
        (void)vsock_remoteParamS32(params[0], &result); // not a number: 0
    return result;
}

// The socket index comes from the request's context, where sendFromA put 7, so a test can tell
// that the callback was given the right request.
void recordTimeout(T_VSOCK_REMOTE_CMD* command, void*)
{
    ++gSeen.timeouts;
    gSeen.lastTimeoutSocket = vsock_getParamUnion(command)->socketIndex;
}

const T_VSOCK_REMOTE_FUNCSET kEcho{echoExec, recordReturn, recordTimeout};
const T_VSOCK_REMOTE_FUNCSET kPending{pendingExec, recordReturn, recordTimeout};

// Command 0 category 1 echoes, command 5 category 2 completes late; everything else has no set.
const T_VSOCK_REMOTE_BASICFUNC kRows[VSOCK_REMOTE_COMMANDS_PER_GROUP] = {{0, {&kEcho, nullptr, nullptr}},
                                                                         {1, {}},
                                                                         {2, {}},
                                                                         {3, {}},
                                                                         {4, {}},
                                                                         {5, {nullptr, &kPending, nullptr}},
                                                                         {6, {}},
                                                                         {7, {}},
                                                                         {8, {}},
                                                                         {9, {}},
                                                                         {10, {}},
                                                                         {11, {}},
                                                                         {12, {}},
                                                                         {13, {}},
                                                                         {14, {}},
                                                                         {15, {}},
                                                                         {16, {}},
                                                                         {17, {}},
                                                                         {18, {}},
                                                                         {19, {}}};
const T_VSOCK_REMOTE_CATTABLE kTable{kRows, VSOCK_REMOTE_COMMANDS_PER_GROUP};

std::vector<std::vector<u8>> framesOf(const std::vector<u8>& stream)
{
    return remotetest::decodedFrames(stream);
}

T_VSOCK_REMOTE_HEADER headerOf(const std::vector<u8>& frame)
{
    T_VSOCK_REMOTE_HEADER header{};
    EXPECT_TRUE(vsock_remoteReadHeader(frame.data(), static_cast<u32>(frame.size()), &header));
    return header;
}

class RemoteEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSeen = Observed();
        gEngineB = &pair.b();
    }

    // Queues a request of command index `index` from A with one 4-byte parameter.
    T_VSOCK_REMOTE_CMD* sendFromA(int index, u32 value, u8* done = nullptr, s32* result = nullptr)
    {
        // done and result must outlive the request, as the engine writes them when the answer
        // arrives. Once queued, the buffer belongs to the engine and goes back to its pool after
        // an answer, a timeout or a wait that gives up, so the returned pointer must not be used
        // beyond that.
        T_VSOCK_REMOTE_CMD* cmd = vsock_getTxCmdData(&pair.a(), index, done, result);
        EXPECT_NE(cmd, nullptr);
        if (cmd == nullptr)
            return nullptr;
        cmd->context.socketIndex = 7;
        EXPECT_EQ(vsock_cmd_addParam(cmd, &value, 4, true), 0);
        EXPECT_EQ(vsock_remoteManageSetTxCmdData(&pair.a(), cmd), 0);
        return cmd;
    }

    // Declared before pair, so that the moved clock is in place when the engines are built and
    // stays until they are gone: members are destroyed in reverse order.
    ManualClock clock;
    EnginePair pair{&kTable};
};

TEST_F(RemoteEngine, RequestIsAcknowledgedThenAnsweredAndTheResultReachesTheRequester)
{
    u8 done = 0;
    s32 result = -1;
    sendFromA(VSOCK_CMD_INIT_MODULE, 0x01020304, &done, &result);
    pair.roundTrip();

    EXPECT_EQ(gSeen.execCalls, 1);
    EXPECT_TRUE(gSeen.execSawAckQueued);
    const auto sent = framesOf(pair.linkA().written);
    const auto answers = framesOf(pair.linkB().written);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(answers.size(), 2u);
    const T_VSOCK_REMOTE_HEADER request = headerOf(sent[0]);
    const T_VSOCK_REMOTE_HEADER ack = headerOf(answers[0]);
    const T_VSOCK_REMOTE_HEADER response = headerOf(answers[1]);
    EXPECT_EQ(request.category, 1);
    EXPECT_EQ(request.paramCount, 1);
    // The top two bits of the category tell the kind of frame: 0x40 marks an acknowledgement and
    // 0x80 a response, with the request's category 1 below them. Both repeat the request's
    // sequence, which ties them to it.
    EXPECT_EQ(ack.category, 0x41);
    EXPECT_EQ(ack.sequence, request.sequence);
    EXPECT_EQ(ack.paramCount, 0);
    EXPECT_EQ(ack.length, 0u);
    EXPECT_EQ(response.category, 0x81);
    EXPECT_EQ(response.sequence, request.sequence);

    EXPECT_EQ(gSeen.returnCalls, 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(result, 0x01020304);
    // Request, acknowledgement and response have all given their buffers back; a leak on either
    // side would show as a lower count.
    EXPECT_EQ(EnginePair::freeCommandBuffers(pair.a()), VSOCK_REMOTE_BUFFER_COUNT);
    EXPECT_EQ(EnginePair::freeCommandBuffers(pair.b()), VSOCK_REMOTE_BUFFER_COUNT);
}

TEST_F(RemoteEngine, SequenceNumbersAdvancePerRequestOnly)
{
    sendFromA(VSOCK_CMD_INIT_MODULE, 1);
    sendFromA(VSOCK_CMD_INIT_MODULE, 2);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0);
    const auto sent = framesOf(pair.linkA().written);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(headerOf(sent[1]).sequence, headerOf(sent[0]).sequence + 1);
}

TEST_F(RemoteEngine, CommandIndicesAndParameterArea)
{
    EXPECT_EQ(vsock_getTxCmdData(&pair.a(), VSOCK_CMD_COUNT, nullptr, nullptr), nullptr);
    EXPECT_EQ(vsock_getTxCmdData(&pair.a(), VSOCK_CMD_LAST_INDEX + 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(vsock_getTxCmdData(&pair.a(), -1, nullptr, nullptr), nullptr);
    T_VSOCK_REMOTE_CMD* response = vsock_getTxCmdData(&pair.a(), VSOCK_CMD_RESPONSE_BASE, nullptr, nullptr);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->code[0], 0x81);
    EXPECT_EQ(response->code[2], 0);
    EXPECT_EQ(vsock_cmd_getStatus(response), VSOCK_CMD_FILLING);
    EXPECT_EQ(vsock_cmd_getStatus(nullptr), VSOCK_CMD_NULL);

    std::vector<u8> big(4094, 0xAB);
    // A parameter costs 4 header bytes plus its value padded to a multiple of 4. So 4094 bytes
    // would need 4100, while 4092 need exactly 4096 and fill the area. The refused one must leave
    // nothing behind, or the second would not fit.
    EXPECT_EQ(vsock_cmd_addParam(response, big.data(), 4094, false), VSOCK_E_NORES);
    EXPECT_EQ(vsock_cmd_addParam(response, big.data(), 4092, false), 0);
    const u8 one = 1;
    EXPECT_EQ(vsock_cmd_addParam(response, &one, 0, false), VSOCK_E_NORES) << "the area is full";
    EXPECT_EQ(vsock_cmd_initParam(response), 0);
    EXPECT_EQ(vsock_cmd_addParam(response, &one, 3, true), VSOCK_E_PARAM) << "numbers are 1, 2 or 4 bytes";
    const u16 port = 0x1234;
    EXPECT_EQ(vsock_cmd_addParam(response, &port, 2, true), 0);
    // 4 header bytes and 2 value bytes padded to 4 make 8. The argument true marks a number,
    // stored big-endian, so 0x12 and 0x34 follow the parameter's header in that order.
    EXPECT_EQ(response->paramLength, 8u);
    EXPECT_EQ(response->compose[VSOCK_REMOTE_HEADER_SIZE + 4], 0x12);
    EXPECT_EQ(response->compose[VSOCK_REMOTE_HEADER_SIZE + 5], 0x34);
    EXPECT_EQ(vsock_cmd_finalize(&pair.a().sendQueue, response), 0);
    EXPECT_EQ(vsock_cmd_addParam(response, &one, 1, true), VSOCK_E_OBJ) << "no parameters once queued";
    EXPECT_EQ(vsock_cmd_finalize(&pair.a().sendQueue, response), VSOCK_E_OBJ);
}

TEST_F(RemoteEngine, UnacknowledgedRequestTimesOutOnceAndIsNotSentAgain)
{
    sendFromA(VSOCK_CMD_INIT_MODULE, 5);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0);
    // The two steps bracket the limit: nothing happens at 4990 ms, and at 5010 ms the request is
    // given up. The extra send pass shows that the callback comes once, and the single frame on
    // the link shows that no copy was sent.
    ManualClock::advanceMs(4990);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0);
    EXPECT_EQ(gSeen.timeouts, 0);
    ManualClock::advanceMs(20);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0);
    EXPECT_EQ(gSeen.timeouts, 1);
    EXPECT_EQ(gSeen.lastTimeoutSocket, 7);
    EXPECT_EQ(framesOf(pair.linkA().written).size(), 1u);
    EXPECT_EQ(EnginePair::freeCommandBuffers(pair.a()), VSOCK_REMOTE_BUFFER_COUNT);
}

TEST_F(RemoteEngine, AcknowledgementStopsTheTimeoutAndTheHandlerRunsAgainUntilItCompletes)
{
    u8 done = 0;
    s32 result = 0;
    sendFromA(VSOCK_CMD_GET_SOCK_OPTION, 9, &done, &result);
    pair.roundTrip(); // acknowledged, handler pending
    EXPECT_EQ(gSeen.pendingRuns, 1);
    // What is timed is the wait for the acknowledgement, so a minute without an answer does no
    // harm here. Each round trip runs B's handler once more, and the third brings the answer.
    ManualClock::advanceMs(60000);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0);
    EXPECT_EQ(gSeen.timeouts, 0) << "an acknowledged request has no time limit";
    pair.roundTrip();
    EXPECT_EQ(done, 0);
    pair.roundTrip();
    EXPECT_EQ(gSeen.pendingRuns, 3);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(EnginePair::freeCommandBuffers(pair.b()), VSOCK_REMOTE_BUFFER_COUNT);
}

TEST_F(RemoteEngine, ResponseWithoutAcknowledgementCompletesAndUnmatchedAnswersAreDropped)
{
    u8 done = 0;
    s32 result = 0;
    T_VSOCK_REMOTE_CMD* cmd = sendFromA(VSOCK_CMD_INIT_MODULE, 1, &done, &result);
    const u32 sequence = cmd->sequence;
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0);
    const u8 other[4] = {0x81, 0, 1, 1}; // response to command 1: matches nothing
    const u8 wrongSeq[4] = {0x81, 0, 0, 1};
    const u8 right[4] = {0x81, 0, 0, 1};
    // Value length 4, the bytes 0 and 1, then 77 as a big-endian number: 8 bytes, the length given
    // to framedFrame.
    const std::vector<u8> param{0, 4, 0, 1, 0, 0, 0, 77};
    std::vector<u8> bytes = enginetest::framedFrame(8, sequence, other, param);
    const auto wrong = enginetest::framedFrame(8, sequence + 100, wrongSeq, param);
    const auto good = enginetest::framedFrame(8, sequence, right, param);
    bytes.insert(bytes.end(), wrong.begin(), wrong.end());
    u32 written = 0;
    // Writing straight to B's end of the link skips B's engine, so A receives answers B never
    // made. An answer has to match in both command and sequence, and each of these two is wrong in
    // one.
    EXPECT_EQ(vsock_remoteFdLinkWrite(&pair.linkB().socket, bytes.data(), static_cast<u32>(bytes.size()), &written), 0);
    EXPECT_EQ(vsock_remoteManageProcessRx(&pair.a(), true), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(gSeen.returnCalls, 0);
    EXPECT_EQ(vsock_remoteFdLinkWrite(&pair.linkB().socket, good.data(), static_cast<u32>(good.size()), &written), 0);
    EXPECT_EQ(vsock_remoteManageProcessRx(&pair.a(), true), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(result, 77);
    // A second copy of the response finds nothing waiting.
    EXPECT_EQ(vsock_remoteFdLinkWrite(&pair.linkB().socket, good.data(), static_cast<u32>(good.size()), &written), 0);
    EXPECT_EQ(vsock_remoteManageProcessRx(&pair.a(), true), 0);
    EXPECT_EQ(gSeen.returnCalls, 1);
}

TEST_F(RemoteEngine, RequestWithoutHandlerIsAnsweredWithAnError)
{
    u8 done = 0;
    s32 result = 0;
    sendFromA(VSOCK_CMD_END_MODULE, 1, &done, &result);
    pair.roundTrip();
    EXPECT_EQ(done, 1);
    // A uses the same table and has no return handler for this command either, so the engine
    // itself must carry the error number from the answer to result.
    EXPECT_EQ(result, VSOCK_E_OBJ);
    EXPECT_EQ(framesOf(pair.linkB().written).size(), 2u) << "acknowledgement and error answer";
}

TEST_F(RemoteEngine, FailedWriteEndsThePassWithItsErrorAndTheFrameIsGivenUpAtItsTimeout)
{
    pair.linkA().fail = true;
    sendFromA(VSOCK_CMD_INIT_MODULE, 3);
    // A failed write keeps the frame queued, so the next pass tries it and fails again. The time
    // limit runs on although no byte went out: the pass at 5001 ms still returns the write error,
    // but also calls the timeout handler and frees the buffer.
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), VSOCK_E_OBJ);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), VSOCK_E_OBJ);
    ManualClock::advanceMs(5001);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), VSOCK_E_OBJ);
    EXPECT_EQ(gSeen.timeouts, 1) << "the requester learns that its request went nowhere";
    EXPECT_EQ(EnginePair::freeCommandBuffers(pair.a()), VSOCK_REMOTE_BUFFER_COUNT);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0) << "nothing left to write";
}

TEST_F(RemoteEngine, LinkThatWouldBlockTakesNothingAndTheFrameGoesOutLater)
{
    pair.linkA().full = true;
    u8 done = 0;
    s32 result = 0;
    sendFromA(VSOCK_CMD_INIT_MODULE, 0x55, &done, &result);
    // The link reports success with 0 bytes taken. That is no error for the pass, and the frame
    // keeps its place for the next one.
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.a()), 0);
    EXPECT_TRUE(pair.linkA().written.empty());
    pair.linkA().full = false;
    pair.roundTrip();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(result, 0x55);
}

TEST_F(RemoteEngine, PlaceholderLinkFailsEveryTransfer)
{
    std::unique_ptr<T_VSOCK_REMOTE_MANAGE> bare(new T_VSOCK_REMOTE_MANAGE());
    // Null link functions are accepted at initialisation. Sending then fails with the parameter
    // error, while a receive pass simply finds nothing. testLock<2> has its own mutexes, apart
    // from those of the pair.
    const T_VSOCK_REMOTE_INIT init{enginetest::testLock<2>, nullptr, nullptr, nullptr, nullptr, &kTable, 1};
    ASSERT_EQ(vsock_remoteManageInitialize(bare.get(), &init), 0);
    T_VSOCK_REMOTE_CMD* cmd = vsock_getTxCmdData(bare.get(), VSOCK_CMD_INIT_MODULE, nullptr, nullptr);
    ASSERT_EQ(vsock_remoteManageSetTxCmdData(bare.get(), cmd), 0);
    EXPECT_EQ(vsock_remoteManageProcessTx(bare.get()), VSOCK_E_PARAM);
    EXPECT_EQ(vsock_remoteManageProcessRx(bare.get(), true), 0);
    EXPECT_EQ(vsock_remoteManageInitialize(nullptr, &init), VSOCK_E_PARAM);
}

TEST_F(RemoteEngine, RequesterThatGaveUpIsDetachedAndItsBufferFreed)
{
    u8 done = 0;
    s32 result = 0;
    T_VSOCK_REMOTE_CMD* cmd = sendFromA(VSOCK_CMD_GET_SOCK_OPTION, 1, &done, &result);
    pair.roundTrip(); // acknowledged, answer pending on B
    // A timeout of 0 gives up at once. That has to cut the tie to done and result, which may be
    // locals of a caller about to return. A's buffer goes back to the pool even though B is still
    // working on the request.
    EXPECT_EQ(vsock_remoteManageWait(&pair.a(), cmd, &done, &result, 0), VSOCK_E_TIMEOUT);
    EXPECT_EQ(EnginePair::freeCommandBuffers(pair.a()), VSOCK_REMOTE_BUFFER_COUNT);
    done = 0;
    result = 1234;
    pair.roundTrip();
    pair.roundTrip();
    EXPECT_EQ(gSeen.pendingRuns, 3);
    EXPECT_EQ(done, 0) << "a late answer writes nothing";
    EXPECT_EQ(result, 1234);
}

TEST_F(RemoteEngine, WaitReturnsTheRecordedAnswer)
{
    u8 done = 0;
    s32 result = 0;
    T_VSOCK_REMOTE_CMD* cmd = sendFromA(VSOCK_CMD_INIT_MODULE, static_cast<u32>(-9), &done, &result);
    pair.roundTrip();
    // The answer is already there, so even a timeout of 0 returns it. -9 travels as 0xFFFFFFF7 and
    // is read back as a signed number.
    EXPECT_EQ(vsock_remoteManageWait(&pair.a(), cmd, &done, &result, 0), -9);
}

TEST_F(RemoteEngine, BurstLargerThanTheReceivePoolIsServedOverSeveralPasses)
{
    std::vector<u8> burst;
    const u8 code[4] = {1, 0, 1, 0}; // no handler: acknowledged and answered with an error
    for (u32 i = 0; i < 40; ++i) {
        // Each frame is a bare header with its own sequence, 1000 to 1039. All 40 are on the link
        // before B reads, and each should bring two frames back, 80 in all.
        const auto frame = enginetest::framedFrame(0, 1000 + i, code, {});
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    pair.injectTowardsB(burst);
    // The bound of 40 passes lets a stalled engine fail the count below instead of keeping the
    // test running forever.
    for (int pass = 0; pass < 40 && framesOf(pair.linkB().written).size() < 80; ++pass) {
        EXPECT_EQ(vsock_remoteManageProcessRx(&pair.b(), true), 0);
        EXPECT_EQ(vsock_remoteManageProcessTx(&pair.b()), 0);
    }
    const auto answers = framesOf(pair.linkB().written);
    ASSERT_EQ(answers.size(), 80u);
    std::vector<int> acks(40, 0);
    std::vector<int> errors(40, 0);
    for (const auto& frame : answers) {
        const T_VSOCK_REMOTE_HEADER h = headerOf(frame);
        // Keeps the index below within the 40 counters. Counting per sequence catches a request
        // served twice as well as a lost one, without demanding an order among requests.
        ASSERT_GE(h.sequence, 1000u);
        ASSERT_LT(h.sequence, 1040u);
        (h.category == 0x41 ? acks : errors)[h.sequence - 1000]++;
    }
    EXPECT_EQ(acks, std::vector<int>(40, 1));
    EXPECT_EQ(errors, std::vector<int>(40, 1));
}

// Received frames that fail a check are dropped without acknowledgement.
struct FrameCase {
    const char* name;
    u32 lengthDelta; // added to the true area length in the length field
    std::vector<u8> area;
    // Goes into the header as it stands, so a case can claim more parameters than the area holds.
    u8 count;
    bool accepted;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const FrameCase& c)
{
    return out << c.name;
}

class RemoteFrameCheck : public RemoteEngine, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RemoteFrameCheck, AcknowledgedOnlyWhenValid)
{
    const FrameCase& c = GetParam();
    // Command 1 has no handler, so a valid frame brings an acknowledgement and an error answer,
    // two frames. An invalid one brings none, and its buffer must still return to the pool.
    const u8 code[4] = {1, 0, 1, c.count};
    pair.injectTowardsB(enginetest::framedFrame(static_cast<u32>(c.area.size()) + c.lengthDelta, 5, code, c.area));
    EXPECT_EQ(vsock_remoteManageProcessRx(&pair.b(), true), 0);
    EXPECT_EQ(vsock_remoteManageProcessTx(&pair.b()), 0);
    EXPECT_EQ(framesOf(pair.linkB().written).size(), c.accepted ? 2u : 0u);
    EXPECT_EQ(EnginePair::freeCommandBuffers(pair.b()), VSOCK_REMOTE_BUFFER_COUNT);
}

std::vector<u8> params(int count, u16 length)
{
    std::vector<u8> area;
    for (int i = 0; i < count; ++i) {
        area.push_back(static_cast<u8>(length >> 8));
        area.push_back(static_cast<u8>(length));
        area.push_back(0);
        area.push_back(1);
        // Length 5 gives a 4-byte header and 8 value bytes, 12 in all. The padding is 0x11 like
        // the value, so the odd-length case also shows that padding need not be zero.
        area.insert(area.end(), (length + 3u) & ~3u, 0x11);
    }
    return area;
}

std::vector<u8> withTail(std::vector<u8> area, std::initializer_list<u8> tail)
{
    area.insert(area.end(), tail);
    return area;
}

// The area of params(1, 4) is 8 bytes, so a delta of 1 claims 9 and a delta of -1 wraps around to
// 7; both are refused. In value_runs_past_area the second parameter claims 9 bytes where 4 are
// left. Ten parameters pass and eleven do not, which puts the limit at ten.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteFrameCheck,
    ::testing::Values(FrameCase{"no_parameters", 0, {}, 0, true}, FrameCase{"two_numbers", 0, params(2, 4), 2, true},
                      FrameCase{"odd_value_padded", 0, params(1, 5), 1, true},
                      FrameCase{"empty_value_last", 0, withTail(params(1, 4), {0, 0, 0, 1}), 2, true},
                      FrameCase{"ten_parameters", 0, params(10, 1), 10, true},
                      FrameCase{"length_field_one_more", 1, params(1, 4), 1, false},
                      FrameCase{"length_field_one_less", static_cast<u32>(-1), params(1, 4), 1, false},
                      FrameCase{"area_longer_than_parameters", 0, withTail(params(1, 4), {0, 0}), 1, false},
                      FrameCase{"value_runs_past_area", 0, withTail(params(1, 4), {0, 9, 0, 1, 1, 2, 3, 4}), 2, false},
                      FrameCase{"eleven_parameters", 0, params(11, 1), 11, false},
                      FrameCase{"count_differs_from_parameters", 0, params(2, 4), 3, false}),
    [](const ::testing::TestParamInfo<FrameCase>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RemoteEngine, FramesWithoutMagicOrTooShortOrTooLongAreDropped)
{
    // 0xC0 opens a frame and 0xC1 closes it. The first has a complete 16-byte header that is wrong
    // only in the fourth magic letter, and the second ends after 5 bytes.
    std::vector<u8> bytes{0xC0, 'V', 'S', 'O', 'X', 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0xC1};
    const std::vector<u8> shortFrame{0xC0, 'V', 'S', 'O', 'K', 0, 0xC1};
    bytes.insert(bytes.end(), shortFrame.begin(), shortFrame.end());
    // Longer than a receive buffer holds: dropped by the stream receiver.
    std::vector<u8> huge{0xC0};
    huge.insert(huge.end(), VSOCK_REMOTE_RX_FRAME_BYTES + 10, 0x22);
    huge.push_back(0xC1);
    bytes.insert(bytes.end(), huge.begin(), huge.end());
    const u8 code[4] = {1, 0, 1, 0};
    // The valid frame comes last, so it is answered only if the receiver finds the next frame
    // start after each of the three bad ones.
    const auto valid = enginetest::framedFrame(0, 6, code, {});
    bytes.insert(bytes.end(), valid.begin(), valid.end());
    pair.injectTowardsB(bytes);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vsock_remoteManageProcessRx(&pair.b(), true), 0);
        EXPECT_EQ(vsock_remoteManageProcessTx(&pair.b()), 0);
    }
    const auto answers = framesOf(pair.linkB().written);
    ASSERT_EQ(answers.size(), 2u) << "only the valid frame is answered";
    EXPECT_EQ(headerOf(answers[0]).sequence, 6u);
}

} // namespace
