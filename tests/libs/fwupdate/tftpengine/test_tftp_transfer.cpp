// One transfer fed datagrams and the time: blocks, acknowledgements, retransmission and
// time-out, the wrap after block 65535, duplicate ACKs, foreign senders and uploads, under the
// rules of both update servers. Seconds of protocol time pass in microseconds.
#include "EngineTestFile.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace TftpEngine;
using enginetest::MemoryFile;
// One datagram as it stands on the wire. Comparing two of them checks the length and every header
// byte, not just the payload.
typedef std::vector<u8> Bytes;

// Takes ints because `block >> 8` and `block & 0xFF` are ints after promotion, and a braced list
// of u8 would reject them as narrowing. The cast keeps the low eight bits.
Bytes bytes(std::initializer_list<int> values)
{
    Bytes out;
    for (int value : values)
        out.push_back(static_cast<u8>(value));
    return out;
}

// An ACK is opcode 4 and the block number, high byte first: ack(258) gives 0, 4, 1, 2. The length
// is four whatever the block, which is why callers may pass a literal 4.
Bytes ack(u16 block)
{
    return bytes({0, 4, block >> 8, block & 0xFF});
}

// A DATA packet is opcode 3, the block number and the payload. 512 bytes of payload make a packet
// of 516; an empty payload leaves the bare header of four.
Bytes data(u16 block, const std::string& payload)
{
    Bytes out = bytes({0, 3, block >> 8, block & 0xFF});
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Joins the two number bytes, so 1 and 2 give 258. at() throws on a packet shorter than four
// bytes, which fails the test instead of reading past the end. The opcode is not looked at, so
// callers must know they hold a DATA packet.
u16 blockOf(const Bytes& packet)
{
    return static_cast<u16>((packet.at(2) << 8) | packet.at(3));
}

// Varies just the last address byte and the port, so a test can build a sender that differs from
// the client in exactly one of the two.
Endpoint endpoint(u8 last, u16 port)
{
    Endpoint point;
    point.address[0] = 10;
    point.address[3] = last;
    point.port = port;
    return point;
}

// A download under the module rules with its client, file and clock. Tests move `now` by hand, and
// feed() hands the datagram over at whatever time was set last.
class Download : public ::testing::Test {
protected:
    Step feed(const Bytes& datagram) { return transfer.receive(client, datagram.data(), u32(datagram.size()), now); }
    // Takes an absolute time, not a step, and leaves `now` there, so a later feed() happens at
    // that same moment.
    Step at(u32 ms)
    {
        now = ms;
        return transfer.tick(now);
    }

    Endpoint client = endpoint(2, 40000);
    // 1300 bytes make three blocks: 512, 512 and 276.
    MemoryFile file{std::string(1300, 'x')};
    // Must stay below `client` and `file`: members are built in the order they are declared, and
    // this one is given both.
    Transfer transfer{moduleTransferRules(), client, file};
    u32 now = 1000;
};

TEST_F(Download, SendsBlocksUntilTheShortOneIsAcknowledged)
{
    Step step = transfer.startDownload(now);
    ASSERT_EQ(step.datagrams.size(), 1u);
    EXPECT_EQ(step.datagrams[0], data(1, std::string(512, 'x')));
    // Counts payload sent for the first time, without the four header bytes.
    EXPECT_EQ(step.firstDataBytes, 512u);
    EXPECT_EQ(feed(ack(1)).datagrams, std::vector<Bytes>{data(2, std::string(512, 'x'))});
    step = feed(ack(2));
    EXPECT_EQ(step.datagrams, std::vector<Bytes>{data(3, std::string(276, 'x'))});
    // The file is told it is complete once its short block has been read and sent, while the
    // transfer itself still waits for the ACK of block 3.
    EXPECT_EQ(file.completions, 1);
    EXPECT_EQ(transfer.state(), State::Downloading);
    step = feed(ack(3));
    EXPECT_TRUE(step.finished);
    EXPECT_TRUE(step.datagrams.empty());
    EXPECT_EQ(transfer.state(), State::Finished);
    // With no deadline left, a caller has no reason to wake up for this transfer again.
    EXPECT_FALSE(transfer.hasDeadline());
}

TEST_F(Download, SizeOfWholeBlocksEndsWithAnEmptyBlock)
{
    // 1024 is exactly two blocks. The receiver learns of the end from a block shorter than 512, so
    // a third, empty one has to follow.
    MemoryFile whole(std::string(1024, 'y'));
    Transfer exact(moduleTransferRules(), client, whole);
    EXPECT_FALSE(exact.startDownload(now).failed);
    // The temporary ACK lives until the end of this full expression, which covers the whole call
    // to receive().
    EXPECT_FALSE(exact.receive(client, ack(1).data(), 4, now).failed);
    const Step last = exact.receive(client, ack(2).data(), 4, now);
    EXPECT_EQ(last.datagrams, std::vector<Bytes>{data(3, "")});
    EXPECT_TRUE(exact.receive(client, ack(3).data(), 4, now).finished);
}

// Downloads of every kind of last block: empty, one byte, one short of a whole block, and the
// sizes around them. The blocks put together are the file, and the short one ends it.
class DownloadSizes : public ::testing::TestWithParam<u32> {};

// Plays a client that acknowledges each block as it comes, gathering the payloads until the
// transfer finishes or fails.
TEST_P(DownloadSizes, BlocksMakeUpTheFileAndTheShortOneIsTheLast)
{
    const u32 size = GetParam();
    std::string content(size, '\0');
    // The pattern repeats every 23 bytes, which does not divide 512: block 1 starts with 'a',
    // block 2 with 'g' (512 % 23 is 6). A repeated or swapped block therefore shows up when the
    // contents are compared.
    for (u32 i = 0; i < size; ++i)
        content[i] = static_cast<char>('a' + i % 23);
    MemoryFile file(content);
    const Endpoint client = endpoint(2, 40000);
    Transfer transfer(moduleTransferRules(), client, file);
    Step step = transfer.startDownload(0);
    std::string received;
    u32 blocks = 0;
    while (!step.finished && !step.failed) {
        // Guards the access to datagrams[0] below; an assertion that merely went on would read
        // from an empty vector.
        ASSERT_EQ(step.datagrams.size(), 1u) << "block " << blocks + 1;
        const Bytes& packet = step.datagrams[0];
        ASSERT_EQ(blockOf(packet), blocks + 1);
        ASSERT_LE(packet.size(), 4u + 512u);
        received.append(packet.begin() + 4, packet.end());
        ++blocks;
        // Becomes true when the short block is sent, not when its ACK arrives.
        EXPECT_EQ(transfer.finalBlockSent(), packet.size() < 4u + 512u) << "block " << blocks;
        // Built before `step` is assigned again, because `packet` refers into the old step's
        // datagrams.
        const Bytes next = ack(blockOf(packet));
        step = transfer.receive(client, next.data(), 4, 0);
    }
    EXPECT_TRUE(step.finished);
    EXPECT_TRUE(step.datagrams.empty());
    // Whole blocks plus the short one that ends the file: 0 bytes give 1 block, 1023 give 2 and
    // 1024 give 3.
    EXPECT_EQ(blocks, size / 512 + 1);
    EXPECT_EQ(received, content);
    EXPECT_EQ(file.completions, 1);
    EXPECT_EQ(transfer.state(), State::Finished);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DownloadSizes, ::testing::Values(0u, 1u, 511u, 512u, 513u, 1023u, 1024u, 1025u),
                         [](const ::testing::TestParamInfo<u32>& testInfo) {
                             return "bytes" + std::to_string(testInfo.param);
                         });

// The clock runs from 1000: block 1 goes out again at 1500, 2000, 2500, 3000 and 3500, and the
// tick at 4000 ends the transfer with an ERROR.
TEST_F(Download, LostAckIsRetransmittedFiveTimesThenTheTimeOutErrorEnds)
{
    EXPECT_FALSE(transfer.startDownload(now).failed);
    EXPECT_EQ(transfer.deadline(), now + 500);
    // One millisecond before the deadline of 1500 nothing is due yet.
    EXPECT_TRUE(at(1499).datagrams.empty());
    for (u32 retransmission = 1; retransmission <= 5; ++retransmission) {
        const Step step = at(1000 + 500 * retransmission);
        ASSERT_EQ(step.datagrams.size(), 1u) << retransmission;
        EXPECT_EQ(step.datagrams[0], data(1, std::string(512, 'x')));
        EXPECT_EQ(step.retransmissions, 1u);
        EXPECT_EQ(step.firstDataBytes, 0u) << "a retransmission counted as new data";
    }
    const Step end = at(1000 + 500 * 6);
    ASSERT_EQ(end.datagrams.size(), 1u);
    // ERROR with code 0 and the text "timeout!", closed by a zero byte.
    EXPECT_EQ(end.datagrams[0], bytes({0, 5, 0, 0, 't', 'i', 'm', 'e', 'o', 'u', 't', '!', 0}));
    EXPECT_TRUE(end.failed);
    EXPECT_EQ(transfer.fault(), Fault::TimedOut);
    // A transfer that has ended stays silent however late it is ticked.
    EXPECT_TRUE(at(60000).datagrams.empty());
}

TEST_F(Download, RightAckRestartsTheRetransmissionCount)
{
    EXPECT_FALSE(transfer.startDownload(now).failed);
    for (u32 i = 1; i <= 5; ++i)
        at(1000 + 500 * i);
    // The last at() left the clock at 3500, so block 2 goes out then. Its repeats fall at 4000 to
    // 6000 and the time-out at 6500; had the count carried over, the tick at 4000 would have ended
    // the transfer.
    feed(ack(1));
    for (u32 i = 1; i <= 5; ++i)
        EXPECT_EQ(at(3500 + 500 * i).retransmissions, 1u) << i;
    EXPECT_TRUE(at(3500 + 500 * 6).failed);
}

TEST_F(Download, DuplicateAckIsIgnoredByTheModuleRules)
{
    EXPECT_FALSE(transfer.startDownload(now).failed);
    feed(ack(1));
    // Block 2 is in flight by now, so a second ACK of block 1 brings nothing new: no resend, and
    // no step on to block 3.
    const Step duplicate = feed(ack(1));
    EXPECT_TRUE(duplicate.datagrams.empty());
    EXPECT_EQ(transfer.lastBlock(), 2);
    EXPECT_EQ(transfer.state(), State::Downloading);
}

TEST_F(Download, ForeignSenderChangesNothing)
{
    EXPECT_FALSE(transfer.startDownload(now).failed);
    const Bytes right = ack(1);
    // One stranger has another address with the client's port, the other the client's address with
    // another port. Both parts must match for a datagram to count.
    for (const Endpoint& stranger : {endpoint(3, 40000), endpoint(2, 40001)}) {
        const Step step = transfer.receive(stranger, right.data(), 4, now);
        EXPECT_TRUE(step.datagrams.empty());
        // Not even a datagram with an unknown opcode draws an ERROR when it comes from a stranger.
        const Bytes junk = bytes({0, 9});
        EXPECT_TRUE(transfer.receive(stranger, junk.data(), 2, now).datagrams.empty());
    }
    EXPECT_EQ(transfer.lastBlock(), 1);
    EXPECT_EQ(transfer.state(), State::Downloading);
}

TEST_F(Download, AnythingButAnAckFromTheClientEndsWithIllegalOperation)
{
    EXPECT_FALSE(transfer.startDownload(now).failed);
    // The module rules want exactly four bytes; the kovar rules take a longer ACK as valid.
    const Step step = feed(bytes({0, 4, 0, 1, 0})); // an ACK of 5 bytes
    // Under the module rules this ERROR is just opcode and code, four bytes with no message and no
    // closing zero.
    EXPECT_EQ(step.datagrams, std::vector<Bytes>{bytes({0, 5, 0, 4})});
    EXPECT_TRUE(step.failed);
    EXPECT_EQ(transfer.fault(), Fault::UnexpectedPacket);
}

TEST_F(Download, UnreadableFileIsRefusedOnce)
{
    file.failReads = true;
    const Step step = transfer.startDownload(now);
    // The two rule sets report the same failure differently: code 2 in four bytes here, code 1 in
    // six bytes for kovar below.
    EXPECT_EQ(step.datagrams, std::vector<Bytes>{bytes({0, 5, 0, 2})});
    EXPECT_TRUE(step.failed);
    MemoryFile broken;
    // The file is empty as well, but a read that fails is not a read that yields nothing: the
    // answer is an ERROR, not an empty block 1.
    broken.failReads = true;
    Transfer kovar(kovarTransferRules(), client, broken);
    const Step refused = kovar.startDownload(now);
    EXPECT_EQ(refused.datagrams, std::vector<Bytes>{bytes({0, 5, 0, 1, 0, 0})});
    EXPECT_TRUE(refused.failed);
    EXPECT_FALSE(kovar.hasDeadline());
}

TEST(DownloadWrap, BlockAfter65535IsZero)
{
    // 65536 whole blocks and a short one: the numbers run 1 .. 65535, 0, 1.
    MemoryFile huge;
    // Only the size is set. With `content` left empty the file makes up its bytes from a pattern,
    // so some 33 million bytes are sent without being held.
    huge.size = 65536ull * 512 + 10;
    const Endpoint client = endpoint(2, 40000);
    Transfer transfer(moduleTransferRules(), client, huge);
    Step step = transfer.startDownload(0);
    // Counts blocks in 64 bits, apart from the 16-bit number on the wire: the 65536th block
    // carries 0 and the 65537th carries 1.
    u64 blocks = 1;
    u64 total = step.firstDataBytes;
    while (!step.datagrams.empty() && !step.finished) {
        const u16 block = blockOf(step.datagrams.back());
        if (blocks == 65535) {
            ASSERT_EQ(block, 65535);
        }
        if (blocks == 65536) {
            ASSERT_EQ(block, 0);
        }
        const Bytes next = ack(block);
        step = transfer.receive(client, next.data(), 4, 0);
        if (!step.datagrams.empty()) {
            ++blocks;
            total += step.firstDataBytes;
        }
    }
    EXPECT_TRUE(step.finished);
    EXPECT_EQ(blocks, 65537u);
    // The number on the wire, not the count of blocks, so 1 after the wrap.
    EXPECT_EQ(transfer.lastBlock(), 1);
    // Adds up first-time payload over the whole run, so a block lost or counted twice at the wrap
    // would show here.
    EXPECT_EQ(total, huge.size);
}

// Adds a second transfer under the kovar rules. It shares `file`, and with it the read position,
// with the base fixture's `transfer`, so tests here drive `kovar` and leave the other unstarted.
class KovarDownload : public Download {
protected:
    Transfer kovar{kovarTransferRules(), client, file};
    Step feedKovar(const Bytes& datagram) { return kovar.receive(client, datagram.data(), u32(datagram.size()), now); }
};

// Started at 1000, the block is sent again at 2000 up to 11000. The tick at 12000 fails without a
// datagram, where the module rules send their "timeout!" ERROR.
TEST_F(KovarDownload, RetransmitsEverySecondTenTimesThenGivesUpSilently)
{
    EXPECT_FALSE(kovar.startDownload(now).failed);
    for (u32 i = 1; i <= 10; ++i) {
        now = 1000 + 1000 * i;
        ASSERT_EQ(kovar.tick(now).retransmissions, 1u) << i;
    }
    now = 12000;
    const Step end = kovar.tick(now);
    EXPECT_TRUE(end.failed);
    EXPECT_TRUE(end.datagrams.empty());
}

// Answering a duplicate ACK would send every later block twice (the Sorcerer's Apprentice
// fault); the duplicate must neither send nor stop the timer of the block still unanswered.
TEST_F(KovarDownload, DuplicateAckIsIgnoredAndOnlyTheTimerResends)
{
    EXPECT_FALSE(kovar.startDownload(now).failed);
    feedKovar(ack(1));
    // Block 2 left at 1000, so this is 2000. The duplicates come at 1300; had they restarted the
    // timer, it would have moved to 2300.
    const u32 deadline = kovar.deadline();
    EXPECT_EQ(deadline, now + 1000);
    now += 300;
    for (int copy = 0; copy < 3; ++copy)
        EXPECT_TRUE(feedKovar(ack(1)).datagrams.empty()) << copy;
    EXPECT_TRUE(kovar.hasDeadline());
    EXPECT_EQ(kovar.deadline(), deadline);
    EXPECT_TRUE(kovar.tick(deadline - 1).datagrams.empty());
    const Step resent = kovar.tick(deadline);
    EXPECT_EQ(resent.datagrams, std::vector<Bytes>{data(2, std::string(512, 'x'))});
    EXPECT_EQ(resent.retransmissions, 1u);
    EXPECT_EQ(feedKovar(ack(2)).datagrams, std::vector<Bytes>{data(3, std::string(276, 'x'))});
}

// Only progress starts the count of retransmissions again: an ACK of the block before, or a
// datagram that is no ACK at all, leaves it where it was, so a client that answers with anything
// but the next ACK cannot keep a transfer alive.
TEST_F(KovarDownload, OnlyTheAckOfTheBlockInFlightRestartsTheRetransmissionCount)
{
    EXPECT_FALSE(kovar.startDownload(now).failed);
    for (u32 i = 1; i <= 10; ++i) {
        now = 1000 + 1000 * i;
        ASSERT_EQ(kovar.tick(now).retransmissions, 1u) << i;
        // Block 1 is in flight, so the ACK before it is that of block 0.
        EXPECT_TRUE(feedKovar(ack(0)).datagrams.empty()) << "the ACK before the block in flight is ignored";
        EXPECT_EQ(feedKovar(bytes({0, 7})).datagrams.size(), 1u);
    }
    // Ten repeats have gone out by 11000, and neither the old ACKs nor the junk put off the end at
    // 12000.
    now = 12000;
    const Step end = kovar.tick(now);
    EXPECT_TRUE(end.failed);
    EXPECT_TRUE(end.datagrams.empty());
    EXPECT_EQ(kovar.fault(), Fault::TimedOut);

    Transfer answered(kovarTransferRules(), client, file);
    // `kovar` has already read block 1 from the shared file, so the position goes back for the new
    // transfer to begin at the first byte.
    file.position = 0;
    EXPECT_FALSE(answered.startDownload(1000).failed);
    for (u32 i = 1; i <= 10; ++i)
        ASSERT_EQ(answered.tick(1000 + 1000 * i).retransmissions, 1u) << i;
    // This ACK comes half a second after the tenth repeat at 11000. Block 2 then gets ten repeats
    // of its own, from 12500 to 21500, and the transfer fails at 22500.
    EXPECT_EQ(answered.receive(client, ack(1).data(), 4, 11500).datagrams.size(), 1u);
    for (u32 i = 1; i <= 10; ++i)
        ASSERT_EQ(answered.tick(11500 + 1000 * i).retransmissions, 1u) << "count restarted by progress, " << i;
    EXPECT_TRUE(answered.tick(11500 + 11000).failed);
}

// An unexpected packet gets one ERROR, never retransmitted: the timer goes on resending the block
// in flight, which the client may still acknowledge.
TEST_F(KovarDownload, UnexpectedPacketGetsOneErrorAndTheTransferGoesOn)
{
    EXPECT_FALSE(kovar.startDownload(now).failed);
    const Step step = feedKovar(bytes({0, 7}));
    // The kovar form of an ERROR has two zero bytes after the code, six bytes in all.
    EXPECT_EQ(step.datagrams, std::vector<Bytes>{bytes({0, 5, 0, 4, 0, 0})});
    EXPECT_FALSE(step.failed);
    now += 1000;
    // The deadline set when block 1 was sent still holds after the ERROR, and what goes out again
    // is the block, not the ERROR.
    EXPECT_EQ(kovar.tick(now).datagrams, std::vector<Bytes>{data(1, std::string(512, 'x'))});
    // A longer ACK is still an ACK, and the transfer goes on from where it was.
    EXPECT_EQ(feedKovar(bytes({0, 4, 0, 1, 9, 9})).datagrams, std::vector<Bytes>{data(2, std::string(512, 'x'))});
}

TEST_F(KovarDownload, ReadFailureEndsTheTransferWithOneError)
{
    EXPECT_FALSE(kovar.startDownload(now).failed);
    // Set after block 1 has been read and sent, so the failure strikes on reading block 2, in the
    // middle of the transfer.
    file.failReads = true;
    const Step step = feedKovar(ack(1));
    EXPECT_EQ(step.datagrams, std::vector<Bytes>{bytes({0, 5, 0, 1, 0, 0})});
    EXPECT_TRUE(step.failed);
    EXPECT_FALSE(kovar.hasDeadline());
    EXPECT_TRUE(kovar.tick(now + 60000).datagrams.empty());
}

// Picks the rules and the direction. There is no row for a module upload, since those rules leave
// startUpload() without effect.
struct ClientErrorCase {
    const char* label;
    bool kovar;
    bool upload;
};

void PrintTo(const ClientErrorCase& c, std::ostream* os)
{
    *os << c.label;
}

class ClientError : public ::testing::TestWithParam<ClientErrorCase> {};

// RFC 1350: an ERROR ends the transfer and is neither acknowledged nor answered.
TEST_P(ClientError, EndsTheTransferWithoutAWord)
{
    const Endpoint client = endpoint(2, 40000);
    MemoryFile file(std::string(1300, 'x'));
    Transfer transfer(GetParam().kovar ? kovarTransferRules() : moduleTransferRules(), client, file);
    EXPECT_FALSE((GetParam().upload ? transfer.startUpload(0) : transfer.startDownload(0)).failed);
    // An ERROR with an empty message, one with text, and one cut off after the opcode: each must
    // count as the client's ERROR.
    for (const Bytes& error : {bytes({0, 5, 0, 4, 0, 0}), bytes({0, 5, 0, 0, 'n', 'o', 0}), bytes({0, 5})}) {
        // Each ERROR meets its own copy of the running transfer; the first would otherwise end it
        // and leave the others nothing to test.
        Transfer copy = transfer;
        const Step step = copy.receive(client, error.data(), u32(error.size()), 10);
        EXPECT_TRUE(step.datagrams.empty());
        EXPECT_TRUE(step.failed);
        EXPECT_EQ(copy.fault(), Fault::PeerError);
        EXPECT_FALSE(copy.hasDeadline());
        EXPECT_TRUE(copy.tick(60000).datagrams.empty()) << "nothing is retransmitted";
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ClientError,
                         ::testing::Values(ClientErrorCase{"module_download", false, false},
                                           ClientErrorCase{"kovar_download", true, false},
                                           ClientErrorCase{"kovar_upload", true, true}),
                         [](const ::testing::TestParamInfo<ClientErrorCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

// A client that sends every datagram straight back (or a socket that hears itself): the
// transfer answers the echoed block with one ERROR and ends on the echoed ERROR.
TEST(EchoingClient, EndsAfterOneErrorUnderBothRules)
{
    for (bool kovar : {false, true}) {
        const Endpoint client = endpoint(2, 40000);
        MemoryFile file(std::string(1300, 'x'));
        Transfer transfer(kovar ? kovarTransferRules() : moduleTransferRules(), client, file);
        std::vector<Bytes> pending = transfer.startDownload(0).datagrams;
        u32 sent = static_cast<u32>(pending.size());
        // Each turn echoes the oldest datagram and queues the reply: block 1 comes back and draws
        // an ERROR, the ERROR comes back and draws nothing. The limit of 1000 keeps the test from
        // hanging should the two answer each other forever.
        for (u32 now = 0; !pending.empty() && sent < 1000; now += 10) {
            // Copied, because the erase below destroys the queued datagram.
            const Bytes echoed = pending.front();
            pending.erase(pending.begin());
            const Step step = transfer.receive(client, echoed.data(), u32(echoed.size()), now);
            pending.insert(pending.end(), step.datagrams.begin(), step.datagrams.end());
            sent += static_cast<u32>(step.datagrams.size());
        }
        EXPECT_EQ(sent, 2u) << (kovar ? "kovar" : "module") << ": the block and one ERROR";
        EXPECT_TRUE(transfer.done());
    }
}

// Runs under the kovar rules, as the module rules refuse uploads. Received bytes gather in
// `file.written`.
class Upload : public ::testing::Test {
protected:
    Step feed(const Bytes& datagram) { return transfer.receive(client, datagram.data(), u32(datagram.size()), now); }

    Endpoint client = endpoint(2, 40000);
    MemoryFile file;
    Transfer transfer{kovarTransferRules(), client, file};
    u32 now = 1000;
};

TEST_F(Upload, EveryBlockIsWrittenAndAcknowledgedInFiveBytes)
{
    // An upload opens with the ACK of block 0, which invites block 1. ACKs sent under these rules
    // carry one zero byte after the usual four.
    EXPECT_EQ(transfer.startUpload(now).datagrams, std::vector<Bytes>{bytes({0, 4, 0, 0, 0})});
    EXPECT_EQ(feed(data(1, std::string(512, 'a'))).datagrams, std::vector<Bytes>{bytes({0, 4, 0, 1, 0})});
    EXPECT_EQ(feed(data(2, "end")).datagrams, std::vector<Bytes>{bytes({0, 4, 0, 2, 0})});
    EXPECT_EQ(file.written, std::string(512, 'a') + "end");
    // The three-byte block 2 is the short one, so the file is complete as soon as it is written.
    EXPECT_EQ(file.completions, 1);
    // No more data comes: the final ACK goes out ten times more, then the transfer ends.
    for (u32 i = 1; i <= 10; ++i)
        EXPECT_EQ(transfer.tick(now + 1000 * i).datagrams, std::vector<Bytes>{bytes({0, 4, 0, 2, 0})});
    // Running out of repeats is a success here, unlike in a download: the file is already whole
    // and just the client's silence remains.
    EXPECT_TRUE(transfer.tick(now + 11000).finished);
}

// How an upload ends: a whole file is done however the client leaves, a file that could not be
// written has failed.
struct UploadEnding {
    const char* name;
    bool failWrite;  // the last block cannot be written
    bool clientAcks; // the client answers the final ACK with an ACK of its own
    State state;
};

void PrintTo(const UploadEnding& ending, std::ostream* out)
{
    *out << ending.name;
}

// Takes WithParamInterface rather than TestWithParam, because Upload already derives from
// ::testing::Test and a second Test base would make the class ambiguous.
class UploadEnds : public Upload, public ::testing::WithParamInterface<UploadEnding> {};

TEST_P(UploadEnds, InTheStateOfItsFile)
{
    const UploadEnding& ending = GetParam();
    EXPECT_FALSE(transfer.startUpload(now).failed);
    EXPECT_FALSE(feed(data(1, std::string(512, 'a'))).failed);
    // Set after block 1 was accepted, so that just the last block can fail.
    file.failWrites = ending.failWrite;
    // A block that cannot be written ends the transfer at once (one ERROR); the others end it on
    // the client's answer or after the final ACK's repeats.
    bool failed = feed(data(2, "end")).failed;
    if (ending.clientAcks) {
        EXPECT_FALSE(feed(ack(2)).failed);
    }
    // The client's ACK may already have ended the transfer, and the step it returned is not kept,
    // so the state is asked instead.
    bool finished = transfer.done() && transfer.state() == State::Finished;
    // Ten repeats and the closing tick need eleven turns; the twelfth is spare, so a transfer that
    // never ends fails the check below instead of looping.
    for (u32 i = 1; i <= 12 && !transfer.done(); ++i) {
        const Step step = transfer.tick(now + 1000 * i);
        finished = finished || step.finished;
        failed = failed || step.failed;
    }
    EXPECT_TRUE(transfer.done());
    EXPECT_EQ(transfer.state(), ending.state);
    if (ending.state == State::Finished) {
        EXPECT_EQ(transfer.fault(), Fault::None);
    }
    // The steps must tell the same story as the state: one that ends as Finished reports finished
    // and never failed, and the other way round.
    EXPECT_EQ(finished, ending.state == State::Finished);
    EXPECT_EQ(failed, ending.state == State::Failed);
    EXPECT_FALSE(transfer.hasDeadline());
}

INSTANTIATE_TEST_SUITE_P(Endings, UploadEnds,
                         ::testing::Values(UploadEnding{"silent_client", false, false, State::Finished},
                                           UploadEnding{"client_acks", false, true, State::Finished},
                                           UploadEnding{"write_fails", true, false, State::Failed}),
                         [](const ::testing::TestParamInfo<UploadEnding>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(Upload, OutOfOrderBlockAndShortWriteAreErrors)
{
    EXPECT_FALSE(transfer.startUpload(now).failed);
    // Block 2 comes while block 1 is awaited. It draws code 4 and is not written, but the upload
    // stays open.
    const Step skipped = feed(data(2, "x"));
    EXPECT_EQ(skipped.datagrams, std::vector<Bytes>{bytes({0, 5, 0, 4, 0, 0})});
    EXPECT_FALSE(skipped.failed) << "the client may still send block 1";
    file.failWrites = true;
    const Step refused = feed(data(1, "x"));
    // A failed write is reported with code 3 and, unlike the wrong block above, ends the transfer.
    EXPECT_EQ(refused.datagrams, std::vector<Bytes>{bytes({0, 5, 0, 3, 0, 0})});
    EXPECT_TRUE(refused.failed) << "a write that failed ends the upload";
    EXPECT_TRUE(transfer.tick(now + 60000).datagrams.empty());
    // A failed upload tells its file so through abandon(), once.
    EXPECT_EQ(file.abandons, 1);
    EXPECT_EQ(file.written, "");
}

TEST(ModuleRules, RefuseUploads)
{
    MemoryFile file;
    Transfer transfer(moduleTransferRules(), Endpoint(), file);
    // The refusal is silent: the caller gets a step without datagrams, and the transfer stays
    // Idle, not Failed.
    EXPECT_TRUE(transfer.startUpload(0).datagrams.empty());
    EXPECT_EQ(transfer.state(), State::Idle);
}

} // namespace
