// Transfers at packet level: a raw UDP client on the IPv6 loopback talks to the server.
#include "KovarServerFixture.h"
#include "PackageTools.h"
#include "QtTestLoop.h"
#include "fwupdate/tftpkovar/Sender.h"

#include <QPointer>

#include <ostream>

namespace {

// One bad first datagram for the server port and the code its ERROR reply must carry. The label
// only names the case in the test output.
struct RefusalCase {
    const char* label;
    QByteArray packet;
    quint8 code;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label instead of a
// dump of the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.label;
}

class RefusedRequestTest : public KovarServerTest, public ::testing::WithParamInterface<RefusalCase> {};

// Even a refusal comes from a port other than the one the request went to, so the test compares
// the reply's source port as well as its bytes. No transfer may stay behind, and main.bin, which
// some of the cases ask for, must not have been extracted.
TEST_P(RefusedRequestTest, GetsErrorFromItsOwnPortAndLeavesNoTransfer)
{
    TftpTestClient client;
    client.send(serverPort(), GetParam().packet);
    const auto reply = client.receive();
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.bytes, serverError(GetParam().code));
    EXPECT_NE(reply.from, serverPort());
    EXPECT_EQ(transfers(), 0);
    EXPECT_FALSE(servedExists("main.bin"));
}

// Packets with zero bytes are built with an explicit length, since a plain C string would stop at
// the first zero. In no_mode the 10 bytes are the opcode (2) and the name (8), so the name has no
// closing NUL and no mode follows. A stray DATA packet is answered by its block number: block 1
// gets code 3, block 2 gets code 4.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedRequestTest,
                         ::testing::Values(RefusalCase{"mode_bin", requestPacket(1, "main.bin", "bin"), 5},
                                           RefusalCase{"no_mode", QByteArray("\x00\x01main.bin", 10), 5},
                                           RefusalCase{"empty_name", requestPacket(1, ""), 1},
                                           RefusalCase{"not_in_package", requestPacket(1, "nothing.bin"), 2},
                                           RefusalCase{"parent_folder", requestPacket(1, "../package.zip"), 2},
                                           RefusalCase{"absolute", requestPacket(1, "/etc/hostname"), 2},
                                           RefusalCase{"backslash", requestPacket(1, "fw\\kovar.bin"), 2},
                                           RefusalCase{"wildcard", requestPacket(1, "*.bin"), 2},
                                           RefusalCase{"empty_entry", requestPacket(1, "empty.bin"), 2},
                                           RefusalCase{"one_byte", QByteArray(1, '\x01'), 4},
                                           RefusalCase{"unknown_opcode", QByteArray("\x00\x09\x00\x01", 4), 4},
                                           RefusalCase{"stray_ack", ackPacket(0), 4},
                                           RefusalCase{"stray_data", dataPacket(1, "x"), 3},
                                           RefusalCase{"stray_later_data", dataPacket(2, "x"), 4},
                                           RefusalCase{"data_short_block", QByteArray("\x00\x03\x00", 3), 4}),
                         [](const ::testing::TestParamInfo<RefusalCase>& testInfo) {
                             // The label becomes part of the test name, so it must be unique in
                             // this list and hold only letters, digits and underscores.
                             return std::string(testInfo.param.label);
                         });

// Only a block shorter than 512 bytes tells the client that the file is over. A file of exactly
// 512 bytes therefore needs a second DATA packet with no content, or the client would go on
// waiting.
TEST_F(KovarServerTest, FileOfWholeBlocksEndsWithEmptyBlock)
{
    TftpTestClient client;
    // The mode is in capitals here and in small letters in other tests; both must be accepted.
    client.send(serverPort(), requestPacket(1, "exact512.bin", "OCTET"));
    const auto first = client.receive();
    ASSERT_TRUE(first.received);
    EXPECT_EQ(first.bytes, dataPacket(1, packageFiles["exact512.bin"]));
    client.send(first.from, ackPacket(1));
    // The previous packet is passed in so that a timer copy of it is not taken for the next
    // answer.
    const auto second = client.receiveAfter(first.bytes);
    EXPECT_EQ(second.bytes, dataPacket(2, QByteArray()));
    EXPECT_EQ(second.from, first.from);
    // Checked before ACK 2 is sent: the copy goes when the server has read it to the end, not when
    // the transfer ends.
    EXPECT_FALSE(servedExists("exact512.bin")) << "extracted copy removed once read";
    client.send(first.from, ackPacket(2));
    EXPECT_TRUE(waitUntilIdle());
}

// If each duplicate ACK triggered another copy of the block, each copy would bring another ACK and
// the doubled traffic would last to the end of the file. The server must therefore let a repeated
// ACK pass and leave resending to its timer.
TEST_F(KovarServerTest, DuplicateAckIsIgnoredAndOnlyTheTimerResends)
{
    const QByteArray& content = packageFiles["fw/kovar.bin"];
    // The file takes three blocks: bytes 0 to 511, 512 to 1023, and a shorter rest from 1024.
    const QByteArray block2 = dataPacket(2, content.mid(512, 512));
    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "fw/kovar.bin"));
    const auto block1 = client.receive();
    ASSERT_EQ(block1.bytes, dataPacket(1, content.left(512)));
    client.send(block1.from, ackPacket(1));
    EXPECT_EQ(client.receiveAfter(block1.bytes).bytes, block2);
    client.send(block1.from, ackPacket(1));
    client.send(block1.from, ackPacket(1));
    // The 300 ms must stay below the retransmission interval, or the timer's copy of block 2 would
    // arrive here and look like an answer to the duplicates.
    EXPECT_FALSE(client.receive(300).received) << "no answer to a duplicate ACK";
    // The retransmission timer still runs for block 2.
    const auto resent = client.receive(10000);
    EXPECT_EQ(resent.bytes, block2);
    // The duplicates must not have moved the block count: ACK 2 still brings block 3.
    client.send(block1.from, ackPacket(2));
    EXPECT_EQ(client.receiveAfter(block2).bytes, dataPacket(3, content.mid(1024)));
    client.send(block1.from, ackPacket(3));
    EXPECT_TRUE(waitUntilIdle());
    EXPECT_FALSE(servedExists("fw/kovar.bin"));
}

TEST_F(KovarServerTest, NetasciiReadSendsLfAsCrLfAndCrAsCrNul)
{
    // The pair for the LF at file offset 511 is split: CR ends block 1, LF starts block 2.
    const QByteArray text = QByteArray(511, 'a') + "\nb\rc\r\nd";
    // This file is put straight into the served folder and is no package entry, so the server has
    // no extracted copy to remove afterwards.
    ASSERT_TRUE(testsupport::writeFile(served("text.txt"), text.toStdString()));
    // Each byte is translated on its own, so a CR LF already in the file is not kept as a pair:
    // its CR becomes CR NUL and its LF becomes CR LF. The 518 bytes of text grow to 522 on the
    // wire.
    const QByteArray wire =
        QByteArray(511, 'a') + "\r\nb\r" + QByteArray(1, '\0') + "c\r" + QByteArray(1, '\0') + "\r\nd";
    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "text.txt", "netascii"));
    const auto block1 = client.receive();
    ASSERT_EQ(block1.bytes, dataPacket(1, wire.left(512)));
    client.send(block1.from, ackPacket(1));
    // Block 2 holds the remaining 10 bytes and starts with the LF of the split pair. A translator
    // that forgot its state between blocks would lose that LF or send a second CR.
    EXPECT_EQ(client.receiveAfter(block1.bytes).bytes, dataPacket(2, wire.mid(512)));
    client.send(block1.from, ackPacket(2));
    EXPECT_TRUE(waitUntilIdle());
    EXPECT_EQ(fileContent(served("text.txt")), text) << "the served file is left as it was";
}

TEST_F(KovarServerTest, OctetReadKeepsCarriageReturns)
{
    // Holds a CR before an LF, alone, after an LF and as the last byte, so a netascii translation
    // applied by mistake would change the packet.
    const QByteArray text("one\r\ntwo\rthree\n\r\r");
    ASSERT_TRUE(testsupport::writeFile(served("text.txt"), text.toStdString()));
    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "text.txt", "octet"));
    EXPECT_EQ(client.receive().bytes, dataPacket(1, text));
}

TEST_F(KovarServerTest, NetasciiUploadTurnsLineEndsBack)
{
    TftpTestClient client;
    client.send(serverPort(), requestPacket(2, "note.txt", "netascii"));
    const auto ack0 = client.receive();
    // The server's ACK is compared as five bytes: opcode 4, the block number and one more zero
    // byte. The explicit length keeps the zeros in the expected value.
    ASSERT_EQ(ack0.bytes, QByteArray("\x00\x04\x00\x00\x00", 5));
    // A CR at the end of block 1 pairs with the NUL that starts block 2.
    const QByteArray first = QByteArray(509, 'x') + "\r\n\r";
    client.send(ack0.from, dataPacket(1, first));
    const auto ack1 = client.receiveAfter(ack0.bytes);
    ASSERT_EQ(ack1.bytes, QByteArray("\x00\x04\x00\x01\x00", 5));
    client.send(ack0.from, dataPacket(2, QByteArray(1, '\0') + "y\r\n"));
    EXPECT_EQ(client.receiveAfter(ack1.bytes).bytes, QByteArray("\x00\x04\x00\x02\x00", 5));
    // The held CR and the NUL give one CR, and both CR LF pairs give an LF. The file is read as
    // soon as ACK 2 has arrived, so its content must be on disk by then.
    EXPECT_EQ(fileContent(served("note.txt")), QByteArray(509, 'x') + "\n\ry\n");
}

// The server port drops a request from a client address and port that already has a transfer,
// without an ERROR. The same kind of request sent to the transfer's own port is answered with
// ERROR 4, as DatagramOnRunningTransferTest shows.
TEST_F(KovarServerTest, SecondRequestFromBusyClientPortIsIgnored)
{
    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "main.bin"));
    const auto block1 = client.receive();
    ASSERT_TRUE(block1.received);
    client.send(serverPort(), requestPacket(1, "fw/kovar.bin"));
    // Copies of block 1 may still come from the timer, so they are left out; nothing else may
    // arrive.
    EXPECT_FALSE(client.receiveAfter(block1.bytes, 300).received);
    EXPECT_EQ(transfers(), 1);

    // Another client is served meanwhile.
    TftpTestClient other;
    other.send(serverPort(), requestPacket(1, "fw/kovar.bin"));
    EXPECT_EQ(other.receive().bytes, dataPacket(1, packageFiles["fw/kovar.bin"].left(512)));
    EXPECT_EQ(transfers(), 2);
}

// A client that sends its next request right after the last ACK of a fetch, from the same
// port, is served: the last ACK ends the old transfer even when both wait to be read together.
TEST_F(KovarServerTest, RequestRightAfterTheLastAckFromTheSamePortIsServed)
{
    // The three fetches share one client, hence one port, and nothing waits between ACK 3 and the
    // next request. If the server looked at the request first, it would find the port busy and
    // drop it.
    const QByteArray& content = packageFiles["fw/kovar.bin"];
    TftpTestClient client;
    for (int fetch = 0; fetch < 3; ++fetch) {
        client.send(serverPort(), requestPacket(1, "fw/kovar.bin"));
        QByteArray got;
        QByteArray last;
        for (quint16 block = 1; block <= 3; ++block) {
            const auto data = client.receiveAfter(last);
            ASSERT_TRUE(data.received) << "fetch " << fetch << ", block " << block;
            // The first four bytes are the opcode and the block number; the content follows from
            // offset 4.
            ASSERT_EQ(data.bytes.left(4), dataPacket(block, QByteArray()));
            got += data.bytes.mid(4);
            last = data.bytes;
            client.send(data.from, ackPacket(block));
        }
        EXPECT_EQ(got, content);
    }
    EXPECT_TRUE(waitUntilIdle());
}

// A datagram sent to the transfer's own port while block 1 is still unacknowledged, with the reply
// it must get.
struct RunningCase {
    const char* label;
    QByteArray datagram;
    QByteArray answer; // empty: none, and the transfer ends
};

void PrintTo(const RunningCase& c, std::ostream* os)
{
    *os << c.label;
}

class DatagramOnRunningTransferTest : public KovarServerTest, public ::testing::WithParamInterface<RunningCase> {};

// Something other than an ACK gets one ERROR 4 and the transfer goes on; the client's ERROR ends
// it and is never answered.
TEST_P(DatagramOnRunningTransferTest, GetsOneAnswerAtMost)
{
    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "main.bin"));
    const auto block1 = client.receive();
    ASSERT_TRUE(block1.received);
    client.send(block1.from, GetParam().datagram);
    const QByteArray& answer = GetParam().answer;
    if (answer.isEmpty()) {
        // The client sends no ACK here, so the client's ERROR alone has to end the transfer.
        EXPECT_TRUE(waitUntilIdle());
        EXPECT_FALSE(client.receiveAfter(block1.bytes, 300).received) << "the ERROR was answered";
        EXPECT_FALSE(servedExists("main.bin")) << "the extracted copy goes with the transfer";
        return;
    }
    EXPECT_EQ(client.receiveAfter(block1.bytes).bytes, answer);
    // The unexpected datagram must not have counted as an ACK: the real ACK 1 still brings block
    // 2, and the transfer survives the ERROR it sent.
    client.send(block1.from, ackPacket(1));
    // Both earlier packets are skipped, since the timer may have sent block 1 again after the
    // ERROR.
    EXPECT_EQ(client.receiveAfter(std::vector<QByteArray>{block1.bytes, answer}).bytes,
              dataPacket(2, packageFiles["main.bin"].mid(512, 512)));
    // Matters for the request case: the entry it names must not have been extracted on the way to
    // the refusal.
    EXPECT_FALSE(servedExists("fw/kovar.bin"));
}

// The client_error packet is opcode 5, code 0, the text "stop" and its NUL, 9 bytes in all. Its
// empty answer selects the branch in which the transfer ends.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, DatagramOnRunningTransferTest,
    ::testing::Values(RunningCase{"request", requestPacket(1, "fw/kovar.bin"), serverError(4)},
                      RunningCase{"echoed_block", dataPacket(1, "x"), serverError(4)},
                      RunningCase{"client_error", QByteArray("\x00\x05\x00\x00stop\x00", 9), QByteArray()}),
    [](const ::testing::TestParamInfo<RunningCase>& testInfo) { return std::string(testInfo.param.label); });

TEST_F(KovarServerTest, UploadIsAcknowledgedBlockByBlock)
{
    const QByteArray first(512, 'u');
    TftpTestClient client;
    client.send(serverPort(), requestPacket(2, "upload.bin"));
    const auto ack0 = client.receive();
    ASSERT_EQ(ack0.bytes, QByteArray("\x00\x04\x00\x00\x00", 5));
    const QByteArray ack1("\x00\x04\x00\x01\x00", 5);
    client.send(ack0.from, dataPacket(1, first));
    EXPECT_EQ(client.receiveAfter(ack0.bytes).bytes, ack1);
    // Block 3 arrives while block 2 is due. It is refused with ERROR 4 and not written, yet the
    // upload stays open and takes block 2 next.
    client.send(ack0.from, dataPacket(3, "skipped"));
    EXPECT_EQ(client.receiveAfter(ack1).bytes, serverError(4));
    client.send(ack0.from, dataPacket(2, "last bytes"));
    EXPECT_EQ(client.receiveAfter(serverError(4)).bytes, QByteArray("\x00\x04\x00\x02\x00", 5));
    EXPECT_EQ(fileContent(served("upload.bin")), first + "last bytes");
    // Destroying the server and letting the event loop run gives any cleanup its chance. A
    // finished upload must survive it, whereas AbandonedUploadIsRemoved shows that an unfinished
    // one does not.
    server.reset();
    qttest::spinFor(20);
    EXPECT_EQ(fileContent(served("upload.bin")), first + "last bytes") << "a complete upload stays";
}

// Datagrams that wait together on the transfer's socket are read and answered one after another.
TEST_F(KovarServerTest, QueuedAcksEachSendTheNextBlock)
{
    const QByteArray& content = packageFiles["fw/kovar.bin"];
    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "fw/kovar.bin"));
    const auto block1 = client.receive();
    ASSERT_EQ(block1.bytes, dataPacket(1, content.left(512)));
    // ACK 2 is sent before the client has seen block 2. It is valid only because the server
    // handles ACK 1 first and has sent block 2 by the time it reads ACK 2.
    client.send(block1.from, ackPacket(1));
    client.send(block1.from, ackPacket(2));
    const auto block2 = client.receiveAfter(block1.bytes);
    EXPECT_EQ(block2.bytes, dataPacket(2, content.mid(512, 512)));
    EXPECT_EQ(client.receiveAfter(block2.bytes).bytes, dataPacket(3, content.mid(1024)));
    client.send(block1.from, ackPacket(3));
    EXPECT_TRUE(waitUntilIdle());
}

// Two DATA blocks that wait together on the transfer's socket are each acknowledged and written.
TEST_F(KovarServerTest, QueuedDataBlocksAreEachAcknowledgedAndWritten)
{
    const QByteArray first(512, 'q');
    TftpTestClient client;
    client.send(serverPort(), requestPacket(2, "upload.bin"));
    const auto ack0 = client.receive();
    ASSERT_TRUE(ack0.received);
    // Both blocks go out before the first ACK 1 is read. Block 2 has 3 bytes and so ends the
    // upload.
    client.send(ack0.from, dataPacket(1, first));
    client.send(ack0.from, dataPacket(2, "end"));
    const auto ack1 = client.receiveAfter(ack0.bytes);
    EXPECT_EQ(ack1.bytes, QByteArray("\x00\x04\x00\x01\x00", 5));
    EXPECT_EQ(client.receiveAfter(ack1.bytes).bytes, QByteArray("\x00\x04\x00\x02\x00", 5));
    EXPECT_EQ(fileContent(served("upload.bin")), first + "end");
}

// The file name of a write request that must be refused, whether it matches something present or
// leads out of the served folder.
struct OverwriteCase {
    const char* label;
    const char* name;
};

void PrintTo(const OverwriteCase& c, std::ostream* os)
{
    *os << c.label;
}

class OverwriteTest : public KovarServerTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteTest, UploadIsRefused)
{
    ASSERT_TRUE(testsupport::writeFile(served("present.txt"), "kept"));
    TftpTestClient client;
    client.send(serverPort(), requestPacket(2, GetParam().name));
    // All the names get the same code 2, including those that differ from an existing file or
    // package entry only in case.
    EXPECT_EQ(client.receive().bytes, serverError(2));
    EXPECT_EQ(transfers(), 0);
    // The checks from here on run for each case, whichever name was sent. The one for PRESENT.TXT
    // needs a file system that tells upper from lower case, because present.txt does exist.
    EXPECT_EQ(fileContent(served("present.txt")), QByteArray("kept"));
    EXPECT_FALSE(servedExists("main.bin"));
    EXPECT_FALSE(servedExists("MAIN.BIN"));
    EXPECT_FALSE(servedExists("fw/Kovar.bin"));
    EXPECT_FALSE(servedExists("../escaped.txt"));
    EXPECT_FALSE(servedExists("PRESENT.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Names, OverwriteTest,
                         ::testing::Values(OverwriteCase{"existing_file", "present.txt"},
                                           OverwriteCase{"existing_file_other_case", "PRESENT.TXT"},
                                           OverwriteCase{"package_entry", "main.bin"},
                                           OverwriteCase{"package_entry_other_case", "MAIN.BIN"},
                                           OverwriteCase{"package_entry_in_folder", "fw/Kovar.bin"},
                                           OverwriteCase{"outside_folder", "../escaped.txt"}),
                         [](const ::testing::TestParamInfo<OverwriteCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

TEST_F(KovarServerTest, SilentClientGetsTenRetransmissionsThenTransferEnds)
{
    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "main.bin"));
    const auto block1 = client.receive();
    ASSERT_TRUE(block1.received);
    // main.bin is longer than one block, so its copy has not been read to the end and must still
    // be there.
    ASSERT_TRUE(servedExists("main.bin"));

    // One retransmission on the timer itself.
    const auto again = client.receive(10000);
    EXPECT_EQ(again.bytes, block1.bytes);
    EXPECT_EQ(again.from, block1.from);

    // The rest driven by hand rather than by waiting ten seconds; should the timer fire as well,
    // its copies are counted alike.
    QPointer<Sender> sender = server->senders().find(client.address(), client.port());
    ASSERT_FALSE(sender.isNull());
    // The first block and the copy the timer has just sent. Nine more from the loop make 11.
    int copies = 2;
    // resend() returns false once the retransmissions are used up, which ends the loop.
    while (sender && sender->resend()) {
        const auto copy = client.receive();
        EXPECT_EQ(copy.bytes, block1.bytes);
        copies += copy.received ? 1 : 0;
    }
    EXPECT_TRUE(waitUntilIdle());
    // If the timer fired during the loop, its copies are still queued. They are drained until 300
    // ms pass in silence; otherwise the total would come out too low.
    for (auto late = client.receive(300); late.received; late = client.receive(300)) {
        EXPECT_EQ(late.bytes, block1.bytes) << "no ERROR packet at the end";
        ++copies;
    }
    EXPECT_EQ(copies, 11) << "the first block and 10 retransmissions";
    EXPECT_FALSE(servedExists("main.bin")) << "the extracted copy goes with the transfer";
}

TEST_F(KovarServerTest, AbandonedUploadIsRemoved)
{
    TftpTestClient client;
    client.send(serverPort(), requestPacket(2, "partial.bin"));
    const auto ack0 = client.receive();
    ASSERT_TRUE(ack0.received);
    // A full block of 512 bytes, so the server expects more and the upload counts as unfinished.
    client.send(ack0.from, dataPacket(1, QByteArray(512, 'p')));
    ASSERT_TRUE(client.receiveAfter(ack0.bytes).received);
    ASSERT_TRUE(servedExists("partial.bin"));
    Sender* sender = server->senders().find(client.address(), client.port());
    ASSERT_NE(sender, nullptr);
    // Uses up the retransmissions without processing events in between, so a plain pointer is
    // enough here. It is not touched again after resend() has returned false.
    while (sender->resend()) {
    }
    EXPECT_TRUE(waitUntilIdle());
    EXPECT_FALSE(servedExists("partial.bin"));
}

TEST_F(KovarServerTest, ClosingTheServerRemovesExtractedCopies)
{
    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "main.bin"));
    ASSERT_TRUE(client.receive().received);
    ASSERT_TRUE(servedExists("main.bin"));
    server->close();
    // The transfer count must be zero at once, while the files are checked only after the event
    // loop has run for a while.
    EXPECT_EQ(transfers(), 0);
    qttest::spinFor(20);
    EXPECT_FALSE(servedExists("main.bin"));
}

// The damage lies at offset 2000, in what would be block 4, so blocks 1 to 3 would look fine. The
// refusal must come as the first answer, which means that the whole entry is checked before
// anything is sent.
TEST_F(KovarServerTest, CorruptPackageEntryIsNeverServed)
{
    const std::string src = tmp.file("src");
    const std::string content = packagetools::binaryContent(3000, 9);
    ASSERT_TRUE(packagetools::writeTreeFile(src, "fw.bin", content));
    const std::string zip = tmp.file("stored.zip");
    // With -0 zip stores the file uncompressed, so its bytes can be found in the archive as they
    // are.
    ASSERT_TRUE(packagetools::zipFolder(src, zip, {"-0"}));
    std::string bytes;
    ASSERT_TRUE(testsupport::readFile(zip, &bytes));
    const size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    // Flips a single bit. Sizes and archive structure stay valid, so only the entry's checksum can
    // reveal the change.
    bytes[at + 2000] = static_cast<char>(bytes[at + 2000] ^ 0x40);
    ASSERT_TRUE(testsupport::writeFile(zip, bytes));
    ASSERT_TRUE(server->open(QString::fromStdString(zip), QIODevice::ReadOnly, QString::fromStdString(served("")),
                             QString::fromStdString(zip)));

    TftpTestClient client;
    client.send(serverPort(), requestPacket(1, "fw.bin"));
    EXPECT_EQ(client.receive().bytes, serverError(2));
    EXPECT_FALSE(servedExists("fw.bin"));
}

} // namespace
