// The server packet by packet, with plain sockets as clients: what is sent from which port, what
// is ignored, retransmissions and time-outs, and what the owner hears.
#include "TftpServerFixture.h"

#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <memory>

#include <ostream>
#include <thread>

using namespace tftptest;
using testsupport::UdpPeer;

namespace {
struct Datagram {
    std::string bytes;
    std::string from;
    u16 port = 0;
};

class TftpServer : public TftpServerTest {
protected:
    // An answer may be late on a busy machine: the bound is only reached when a test fails.
    static Datagram receive(UdpPeer& client, int timeoutMs = 10000)
    {
        Datagram d;
        if (!client.receive(timeoutMs, &d.bytes, &d.from, &d.port))
            d.port = 0;
        return d;
    }

    static void request(UdpPeer& client, const std::string& datagram)
    {
        ASSERT_TRUE(client.sendTo("127.0.0.1", kServerPort, datagram));
    }

    // Runs a whole read from the first request on; returns the bytes.
    static std::string fetch(UdpPeer& client, const std::string& name, u16* transferPort = nullptr)
    {
        request(client, readRequest(name));
        std::string content;
        for (u16 expected = 1;; ++expected) {
            Datagram d = receive(client);
            // A block the server sent again because our acknowledgement came late (a loaded
            // machine) is skipped, as every client does.
            while (expected > 1 && d.port != 0 && dataBlock(d.bytes) == expected - 1)
                d = receive(client);
            EXPECT_EQ(dataBlock(d.bytes), expected);
            if (dataBlock(d.bytes) != expected)
                return content;
            if (transferPort != nullptr)
                *transferPort = d.port;
            content += d.bytes.substr(4);
            EXPECT_TRUE(client.sendTo("127.0.0.1", d.port, ack(expected)));
            if (d.bytes.size() < 516)
                return content;
        }
    }
};
} // namespace

TEST_F(TftpServer, EmptyFileIsOneEmptyBlockAndTheOwnerHearsEveryStep)
{
    makeFile("empty.bin", 0);
    UdpPeer client;
    request(client, readRequest("empty.bin"));
    const Datagram d = receive(client);
    EXPECT_EQ(d.bytes, std::string("\0\x03\0\x01", 4));
    EXPECT_EQ(d.port, 2000);
    ASSERT_TRUE(client.sendTo("127.0.0.1", d.port, ack(1)));
    ASSERT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, 1, 3000));
    const std::vector<std::pair<unsigned short, int>> expected = {
        {0, TFTP::PARENT_CALLBACK_STARTED}, {0, TFTP::PARENT_CALLBACK_DATA_SENT}, {0, TFTP::PARENT_CALLBACK_FINISHED}};
    EXPECT_EQ(owner_.calls(), expected);
}

TEST_F(TftpServer, MultipleOf512EndsWithAnEmptyBlock)
{
    const std::string content = makeFile("two.bin", 1024);
    UdpPeer client;
    EXPECT_EQ(fetch(client, "two.bin"), content);
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, 1, 3000));
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_DATA_SENT), 3);
}

TEST_F(TftpServer, MissingFileGetsErrorOneFromTheTransferPort)
{
    UdpPeer client;
    request(client, readRequest("missing.bin"));
    const Datagram d = receive(client);
    EXPECT_EQ(d.bytes, std::string("\0\x05\0\x01", 4));
    EXPECT_EQ(d.port, 2000);
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, 1, 3000));
}

TEST_F(TftpServer, NamesOutsideTheFolderGetAccessViolation)
{
    makeFile("inside.bin", 10);
    const std::vector<std::string> names = {
        "/etc/passwd", "../inside.bin", "a/../../x", "..\\inside.bin", std::string("in\x01side.bin"), ""};
    int failures = 0;
    for (const std::string& name : names) {
        UdpPeer client;
        request(client, readRequest(name));
        const Datagram d = receive(client);
        EXPECT_EQ(d.bytes, std::string("\0\x05\0\x02", 4)) << name;
        EXPECT_GE(d.port, 2000) << name;
        EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, ++failures, 3000)) << name;
    }
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_STARTED), 0);
}

TEST_F(TftpServer, OptionsAndRubbishDoNotHoldUpLaterRequests)
{
    const std::string content = makeFile("fw.bin", 700);
    UdpPeer withOptions;
    UdpPeer rubbish;
    UdpPeer writer;
    UdpPeer plain;
    const std::string options = std::string("blksize") + '\0' + "1468" + '\0' + "tsize" + '\0' + "0" + '\0';
    // All four are queued before the server looks at any of them.
    request(rubbish, std::string("\x07garbage", 8));
    request(writer, std::string("\0\x02", 2) + "fw.bin" + '\0' + "octet" + '\0');
    request(rubbish, std::string("\0\x01no-mode", 9));
    request(withOptions, readRequest("fw.bin", "octet", options));
    EXPECT_EQ(fetch(plain, "fw.bin"), content);
    // The one with options is served as a plain read (no option acknowledgement).
    const Datagram first = receive(withOptions);
    EXPECT_EQ(dataBlock(first.bytes), 1);
    EXPECT_EQ(first.bytes.size(), 516u);
    // Files are served read-only: the write request is refused at once.
    const Datagram refused = receive(writer);
    EXPECT_EQ(refused.bytes, std::string("\0\x05\0\x02", 4));
    std::string nothing;
    EXPECT_FALSE(rubbish.receive(300, &nothing));
}

TEST_F(TftpServer, WriteRequestGetsAccessViolationFromTheTransferPort)
{
    UdpPeer writer;
    request(writer, std::string("\0\x02", 2) + "new.bin" + '\0' + "octet" + '\0');
    const Datagram d = receive(writer);
    EXPECT_EQ(d.bytes, std::string("\0\x05\0\x02", 4));
    EXPECT_GE(d.port, 2000);
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, 1, 3000));
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_STARTED), 0);
}

// A name is taken whole or not at all: one longer than a path holds is never served under its
// first 255 characters.
TEST_F(TftpServer, NameLongerThan255CharactersIsRefused)
{
    const std::string longest(255, 'A');
    const std::string content = makeFile(longest, 100);
    UdpPeer exact;
    EXPECT_EQ(fetch(exact, longest), content);
    for (const std::string& name : {longest + "xyz", longest + "B"}) {
        UdpPeer client;
        request(client, readRequest(name));
        const Datagram d = receive(client);
        EXPECT_EQ(d.bytes, std::string("\0\x05\0\x02", 4)) << name.size();
        EXPECT_GE(d.port, 2000);
    }
}

TEST_F(TftpServer, ClientsEachGetTheirOwnTransferButARepeatedRequestGetsNoAnswer)
{
    makeFile("fw.bin", 2000);
    UdpPeer a;
    UdpPeer b;
    request(a, readRequest("fw.bin"));
    request(b, readRequest("fw.bin"));
    const Datagram fromA = receive(a);
    const Datagram fromB = receive(b);
    EXPECT_EQ(dataBlock(fromA.bytes), 1);
    EXPECT_EQ(dataBlock(fromB.bytes), 1);
    EXPECT_NE(fromA.port, fromB.port);
    EXPECT_GE(fromA.port, 2000);
    EXPECT_LE(fromA.port, 2001);

    // The same request again from a's port starts nothing new.
    request(a, readRequest("fw.bin"));
    Datagram again = receive(a, 400);
    EXPECT_TRUE(again.port == 0 || again.port == fromA.port) << "a second transfer answered from " << again.port;
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_STARTED), 2);
}

TEST_F(TftpServer, AcksOfOthersAndOfThePreviousBlockAreIgnored)
{
    const std::string content = makeFile("fw.bin", 1300);
    UdpPeer client;
    UdpPeer stranger;
    request(client, readRequest("fw.bin"));
    Datagram d = receive(client);
    ASSERT_EQ(dataBlock(d.bytes), 1);
    ASSERT_TRUE(stranger.sendTo("127.0.0.1", d.port, ack(1)));
    ASSERT_TRUE(stranger.sendTo("127.0.0.1", d.port, std::string(300, 'x')));
    ASSERT_TRUE(client.sendTo("127.0.0.1", d.port, ack(0)));
    // Nothing moved on: the next thing the client sees is block 1 again, retransmitted.
    d = receive(client, 10000);
    EXPECT_EQ(dataBlock(d.bytes), 1);
    std::string nothing;
    EXPECT_FALSE(stranger.receive(10, &nothing)) << "the stranger was answered";
    std::string received = d.bytes.substr(4);
    for (u16 block = 1; d.bytes.size() == 516; ++block) {
        ASSERT_TRUE(client.sendTo("127.0.0.1", d.port, ack(block)));
        do {
            d = receive(client);
        } while (dataBlock(d.bytes) == block); // late retransmissions of the acknowledged block
        ASSERT_EQ(dataBlock(d.bytes), block + 1);
        received += d.bytes.substr(4);
    }
    ASSERT_TRUE(client.sendTo("127.0.0.1", d.port, ack(static_cast<u16>(dataBlock(d.bytes)))));
    EXPECT_EQ(received, content);
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, 1, 3000));
}

struct EndingCase {
    const char* label;
    std::string datagram;
    std::string answer; // empty: none
};

void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.label;
}

class EndingDatagram : public TftpServer, public ::testing::WithParamInterface<EndingCase> {};

// Something other than an ACK ends the transfer with ERROR 4; the client's own ERROR ends it too
// and is never answered (RFC 1350). The owner hears of the failure either way.
TEST_P(EndingDatagram, EndsTheTransferWithOneAnswerAtMost)
{
    makeFile("fw.bin", 1300);
    UdpPeer client;
    request(client, readRequest("fw.bin"));
    const Datagram d = receive(client);
    ASSERT_EQ(dataBlock(d.bytes), 1);
    ASSERT_TRUE(client.sendTo("127.0.0.1", d.port, GetParam().datagram));
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, 1, 3000));
    // Copies of block 1 that left before the datagram arrived may come first.
    std::string heard;
    for (Datagram late = receive(client, 700); late.port != 0; late = receive(client, 700)) {
        if (dataBlock(late.bytes) == 1)
            continue;
        heard += late.bytes;
        EXPECT_EQ(late.port, d.port);
    }
    EXPECT_EQ(heard, GetParam().answer);
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_FINISHED), 0);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, EndingDatagram,
                         ::testing::Values(EndingCase{"long_ack", ack(1) + "x", std::string("\0\x05\0\x04", 4)},
                                           EndingCase{"client_error", std::string("\0\x05\0\0gone\0", 9), ""},
                                           EndingCase{"bare_error", std::string("\0\x05", 2), ""}),
                         [](const ::testing::TestParamInfo<EndingCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

TEST_F(TftpServer, SilentClientGetsSixCopiesOfTheBlockThenTheTimeoutError)
{
    makeFile("fw.bin", 1300);
    UdpPeer client;
    request(client, readRequest("fw.bin"));
    int copies = 0;
    Datagram d;
    for (;;) {
        d = receive(client, 10000);
        if (dataBlock(d.bytes) != 1)
            break;
        ++copies;
    }
    EXPECT_EQ(copies, 6);
    EXPECT_EQ(d.bytes, std::string("\0\x05\0\0timeout!\0", 13));
    ASSERT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, 1, 3000));
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_RETRANSMITTED), 5);
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_DATA_SENT), 6);
    // Only the first copy counts as sent.
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_FINISHED), 0);
}

TEST_F(TftpServer, RetransmittedBlocksAreCountedOnce)
{
    makeFile("fw.bin", 1024);
    UdpPeer client;
    request(client, readRequest("fw.bin"));
    Datagram d = receive(client);
    ASSERT_EQ(dataBlock(d.bytes), 1);
    ASSERT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_RETRANSMITTED, 1, 3000));
    EXPECT_EQ(server_->getCommedSize(0), 512u);
    EXPECT_EQ(server_->getCommedSize(32), 0u);
    EXPECT_EQ(server_->getCommedSize(1), 0u);
    ASSERT_TRUE(client.sendTo("127.0.0.1", d.port, ack(1)));
    do {
        d = receive(client);
    } while (dataBlock(d.bytes) == 1);
    ASSERT_EQ(dataBlock(d.bytes), 2);
    // Block 2 is counted by the time the task has handed it to the socket.
    u32 counted = 0;
    for (int wait = 0; wait < 300 && counted != 1024u; ++wait) {
        counted = server_->getCommedSize(0);
        if (counted != 1024u)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(counted, 1024u);
}

TEST_F(TftpServer, RequestsBeyondTheFreeSocketsGetNoAnswer)
{
    // The socket layer has 32 descriptors and the server's own socket holds one: 31 transfers
    // run at once, and requests beyond them fail without an answer.
    const int transfers = 31;
    makeFile("fw.bin", 5000);
    std::vector<std::unique_ptr<UdpPeer>> clients;
    for (int i = 0; i < transfers; ++i) {
        clients.emplace_back(new UdpPeer());
        request(*clients.back(), readRequest("fw.bin"));
        const Datagram d = receive(*clients.back());
        ASSERT_EQ(dataBlock(d.bytes), 1) << "client " << i;
        EXPECT_EQ(d.port, 2000 + i);
    }
    UdpPeer more;
    UdpPeer evenMore;
    request(more, readRequest("fw.bin"));
    request(evenMore, readRequest("fw.bin"));
    std::string nothing;
    EXPECT_FALSE(more.receive(400, &nothing));
    EXPECT_FALSE(evenMore.receive(10, &nothing));
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, 2, 3000));
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_STARTED), transfers);
}

// A client that asks again from the same port right after its last ACK is served: that ACK is
// taken before the request, so the request is no repeat of the finished one.
TEST_F(TftpServer, RequestRightAfterTheLastAckFromTheSamePortIsServed)
{
    const std::string content = makeFile("fw.bin", 600);
    UdpPeer client;
    for (int fetches = 0; fetches < 3; ++fetches)
        EXPECT_EQ(fetch(client, "fw.bin"), content) << "fetch " << fetches;
}

TEST_F(TftpServer, FinishedTransferGivesItsSlotAndPortToTheNext)
{
    const std::string content = makeFile("fw.bin", 600);
    UdpPeer first;
    u16 firstPort = 0;
    EXPECT_EQ(fetch(first, "fw.bin", &firstPort), content);
    ASSERT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, 1, 3000));
    EXPECT_EQ(firstPort, 2000);
    // The same client port again is a new transfer once the first has finished. The slot and
    // its port come back once the finished sender's socket has been closed.
    u16 secondPort = 0;
    for (int finished = 2; finished < 50 && secondPort != 2000; ++finished) {
        secondPort = 0;
        EXPECT_EQ(fetch(first, "fw.bin", &secondPort), content);
        ASSERT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, finished, 3000));
        if (secondPort != 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(secondPort, 2000);
}

namespace {
// The owner's admission: one file to one host, until the test withdraws it (the server asks on
// its task).
class OneFileToOneHost : public TFTPAdmissionIF {
public:
    bool admits(const char* name, u32 address) const override
    {
        return !withdrawn.load() && std::string(name) == "fw.bin" && address == inet_addr("127.0.0.2");
    }
    std::atomic<bool> withdrawn{false};
};

struct AdmissionCase {
    const char* label;
    const char* host; // the client's address
    std::string datagram;
    bool served;
};

void PrintTo(const AdmissionCase& c, std::ostream* os)
{
    *os << c.label;
}

class AdmittingServer : public TftpServer {
protected:
    void SetUp() override
    {
        TftpServer::SetUp();
        server_->setAdmission(&admission_);
    }
    OneFileToOneHost admission_;
};

class Admission : public AdmittingServer, public ::testing::WithParamInterface<AdmissionCase> {};
} // namespace

// With an admission, only what it admits is a transfer. Anything else (another host, another file
// of the folder, a write request) is answered with ERROR 2 from the server's own port, takes no
// transfer slot, and the owner hears nothing of it.
TEST_P(Admission, OnlyAdmittedRequestsBecomeTransfers)
{
    makeFile("fw.bin", 700);
    makeFile("other.bin", 700);
    UdpPeer client(GetParam().host);
    ASSERT_TRUE(client.ok());
    request(client, GetParam().datagram);
    const Datagram d = receive(client);
    if (GetParam().served) {
        EXPECT_EQ(dataBlock(d.bytes), 1);
        EXPECT_EQ(d.port, 2000);
        EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_STARTED, 1, 3000));
        return;
    }
    EXPECT_EQ(d.bytes, std::string("\0\x05\0\x02", 4));
    EXPECT_EQ(d.port, kServerPort);
    EXPECT_EQ(receive(client, 700).port, 0) << "one answer";
    EXPECT_TRUE(owner_.calls().empty());
    EXPECT_EQ(server_->getCommedSize(0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Admission,
    ::testing::Values(AdmissionCase{"listed_file_to_listed_host", "127.0.0.2", readRequest("fw.bin"), true},
                      AdmissionCase{"listed_file_to_another_host", "127.0.0.3", readRequest("fw.bin"), false},
                      AdmissionCase{"another_file_to_listed_host", "127.0.0.2", readRequest("other.bin"), false},
                      AdmissionCase{"name_in_other_case", "127.0.0.2", readRequest("FW.BIN"), false},
                      AdmissionCase{"write_of_another_host", "127.0.0.3",
                                    std::string("\0\x02", 2) + "fw.bin" + '\0' + "octet" + '\0', false}),
    [](const ::testing::TestParamInfo<AdmissionCase>& testInfo) { return std::string(testInfo.param.label); });

// What the admission withdraws is withdrawn from a transfer under way too: the host's next ACK
// brings no further block, only ERROR 2, and the owner hears that the transfer failed.
TEST_F(AdmittingServer, TransferEndsOnceItsHostIsNoLongerAdmitted)
{
    makeFile("fw.bin", 2000);
    UdpPeer client("127.0.0.2");
    ASSERT_TRUE(client.ok());
    request(client, readRequest("fw.bin"));
    const Datagram first = receive(client);
    ASSERT_EQ(dataBlock(first.bytes), 1);
    admission_.withdrawn.store(true);
    ASSERT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FAILED, 1, 3000));
    ASSERT_TRUE(client.sendTo("127.0.0.1", first.port, ack(1)));
    for (Datagram d = receive(client, 700); d.port != 0; d = receive(client, 700)) {
        EXPECT_NE(dataBlock(d.bytes), 2) << "no further block";
        if (dataBlock(d.bytes) < 0) {
            EXPECT_EQ(d.bytes, std::string("\0\x05\0\x02", 4));
        }
    }
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_FINISHED), 0);
    // A new request of the host is refused as well.
    UdpPeer again("127.0.0.2");
    request(again, readRequest("fw.bin"));
    EXPECT_EQ(receive(again).bytes, std::string("\0\x05\0\x02", 4));
}

// Strangers cannot take the slots away from the host the file is for: a burst of their requests
// leaves every transfer slot free.
TEST_F(AdmittingServer, StrangersTakeNoSlot)
{
    const std::string content = makeFile("fw.bin", 1300);
    std::vector<std::unique_ptr<UdpPeer>> strangers;
    for (int i = 0; i < 40; ++i) {
        strangers.push_back(std::make_unique<UdpPeer>("127.0.0.3"));
        request(*strangers.back(), readRequest("fw.bin"));
    }
    UdpPeer listed("127.0.0.2");
    u16 transferPort = 0;
    EXPECT_EQ(fetch(listed, "fw.bin", &transferPort), content);
    EXPECT_EQ(transferPort, 2000);
    EXPECT_TRUE(owner_.waitFor(TFTP::PARENT_CALLBACK_FINISHED, 1, 3000));
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_STARTED), 1);
    EXPECT_EQ(owner_.count(TFTP::PARENT_CALLBACK_FAILED), 0);
    // Nor can they grow the log without end: the first refusals are logged, then one line says
    // that further ones are not.
    const std::string log = testsupport::fileContent(folder_.file("AppLog.log"));
    size_t refusals = 0;
    for (size_t at = log.find("refused: not served to it"); at != std::string::npos;
         at = log.find("refused: not served to it", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 20u) << log;
    EXPECT_NE(log.find("further refused requests are not logged"), std::string::npos);
}
