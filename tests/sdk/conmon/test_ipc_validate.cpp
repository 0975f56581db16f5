// Validation of received IPC messages, one row per rule: a message laid out byte by byte, its
// received length and the status validation must give. Rows marked "decision" check what this
// implementation adds: embedded device messages of 24 to 1472 bytes inside the message, a NUL in
// the named channel message's source name, and text fields looked at only within received bytes.
#include "conmon/conmon_ipc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs conmon_ipc_validate over a table of messages, one test per row. Msg lays out a message with
// its head and chained field setters, row() or received() turns it into a Row, rows() collects
// them, and the parameterised test compares the status. Many rows sit in pairs on either side of a
// limit, so a changed length or offset shows up as one row failing. Expected 0 is acceptance; 3,
// 4, 6, 7 and 9 are refusals for version, size, message kind, content and unknown opcode.
struct Row {
    std::string name;
    std::vector<uint8_t> bytes;
    // Kept apart from bytes.size() so that a row can claim more or fewer received bytes than its
    // size field says.
    size_t received;
    uint16_t expected;
};

// GoogleTest finds this by argument lookup, so it must stay in Row's namespace. Without it a
// failure would dump the raw bytes of the row.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// A message of `size` bytes with its head filled; fields are put at offsets in host order.
class Msg {
public:
    // The body starts zeroed, so each field a row does not set reads as 0, and text put into it is
    // NUL-terminated by whatever follows. The size is cut to 16 bits, so it must stay below 65536.
    Msg(uint16_t version, uint16_t opcode, uint16_t status, size_t size) : bytes_(size, 0)
    {
        put16(0, version);
        put16(2, static_cast<uint16_t>(size));
        put16(4, 1);
        put16(6, opcode);
        put16(8, status);
    }
    Msg& put16(size_t at, uint16_t value)
    {
        // A field that does not fit is left out whole, so a short message can use the same chain
        // as a long one. The other setters have no such check and need offsets inside the message.
        if (at + 2 <= bytes_.size())
            std::memcpy(&bytes_[at], &value, 2);
        return *this;
    }
    // The embedded device message has a big-endian head, unlike the IPC fields around it, so its
    // size goes through here.
    Msg& be16(size_t at, uint16_t value)
    {
        bytes_[at] = static_cast<uint8_t>(value >> 8);
        bytes_[at + 1] = static_cast<uint8_t>(value);
        return *this;
    }
    Msg& fill(size_t at, size_t count, uint8_t value)
    {
        std::memset(&bytes_[at], value, count);
        return *this;
    }
    Msg& text(size_t at, const char* value)
    {
        // No NUL is copied. Five characters at 10 in a 15-byte message therefore end unterminated,
        // while a 16-byte message leaves one zero byte.
        std::memcpy(&bytes_[at], value, std::strlen(value));
        return *this;
    }
    Row row(const std::string& name, uint16_t expected) const { return {name, bytes_, bytes_.size(), expected}; }
    // The same bytes received with another length (the size field stays).
    Row received(const std::string& name, size_t length, uint16_t expected) const
    {
        return {name, bytes_, length, expected};
    }

private:
    std::vector<uint8_t> bytes_;
};

constexpr uint16_t V10 = 0x1000, V11 = 0x1100, V12 = 0x1200, V15 = 0x1500;

// Send Message of channel type 0 whose embedded head claims `embedded` bytes, in `size` bytes.
Msg control(size_t size, uint16_t embedded)
{
    // The target name takes 20 to 51 and the embedded head starts at 52, with its size two bytes
    // in, at 54. The smallest such message is 52 + 24 = 76 bytes.
    return Msg(V15, 0x0400, 0, size).put16(10, 0).text(20, "target").be16(54, embedded);
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    r.push_back({"nine bytes", std::vector<uint8_t>(9, 0x10), 9, 4});
    r.push_back(Msg(0x2100, 0, 0, 10).row("version 2.1", 3));
    // The size field must equal the received length; extra bytes are refused, not ignored.
    r.push_back(Msg(V15, 0, 0, 10).received("twelve bytes, size field ten", 12, 4));
    // An error status is accepted before opcode and body are looked at; otherwise this unknown
    // opcode would give 9.
    r.push_back(Msg(V15, 0x7777, 5, 30).fill(10, 20, 0xFF).row("error status, any opcode and body", 0));
    r.push_back(Msg(V15, 0x0100, 0x0F00 | 8, 10).row("error with the flag bits", 0));
    for (uint16_t op : {0x0000, 0x0101, 0x0320, 0x0321})
        r.push_back(Msg(V15, op, 0, 10).row("bodiless " + std::to_string(op), 0));
    // The high bits do not count, so this is a request. As a response, 44 bytes would be far too
    // short.
    r.push_back(Msg(V15, 0x0100, 0xF000, 44).text(10, "client").row("connect without response mark", 0));
    r.push_back(Msg(V15, 0x0100, 0, 44).fill(10, 32, 'a').row("connect name of 32 characters", 7));
    r.push_back(Msg(V10, 0x0100, 0, 15).text(10, "abcde").row("decision: connect name past the message", 7));
    r.push_back(Msg(V10, 0x0100, 0, 16).text(10, "abcde").row("connect name ends in the message", 0));
    r.push_back(Msg(V12, 0x0100, 1, 323).row("connect response short", 4));
    // The fixed part is 324 bytes and one 36-byte record makes 360. Two records would need 396, so
    // the next row is refused.
    r.push_back(Msg(V12, 0x0100, 1, 360).put16(310, 1).put16(312, 36).put16(314, 324).row("connect response", 0));
    r.push_back(Msg(V12, 0x0100, 1, 360).put16(310, 2).put16(312, 36).put16(314, 324).row("connect response count", 7));
    r.push_back(Msg(V11, 0x0100, 1, 55).row("old connect response short", 4));
    // Before 0x1200 a record takes 88 bytes: 56 + 88 = 144 here, and 12 + 88 = 100 for the old
    // networks event further down.
    r.push_back(Msg(V11, 0x0100, 1, 144).put16(54, 1).row("old connect response", 0));
    r.push_back(Msg(V11, 0x0100, 1, 144).put16(54, 2).row("old connect response count", 7));
    r.push_back(Msg(V15, 0x0100, 2, 10).row("connect event", 6));
    r.push_back(Msg(V15, 0x0200, 0, 41).row("set name short", 4));
    r.push_back(Msg(V15, 0x0501, 2, 42).row("name changed", 0));
    r.push_back(Msg(V15, 0x0502, 2, 265).row("domain changed short", 4));
    r.push_back(Msg(V15, 0x0210, 0, 11).row("remote control short", 4));
    // Only the request needs the flag; the same opcode as a response may be a bare head.
    r.push_back(Msg(V15, 0x0210, 1, 10).row("remote control answer without a body", 0));
    r.push_back(Msg(V11, 0x0300, 0, 15).row("register short", 4));
    // The 0x1000 form is two bytes shorter than the later 16. Type 8 is the highest accepted, as
    // the next row with 9 shows.
    r.push_back(Msg(V10, 0x0300, 0, 14).put16(10, 8).put16(12, 1).row("old register", 0));
    r.push_back(Msg(V15, 0x0300, 0, 16).put16(10, 9).row("register type 9", 7));
    r.push_back(Msg(V15, 0x0301, 0, 16).put16(10, 1).put16(12, 2).row("register direction 2", 7));
    r.push_back(Msg(V15, 0x0300, 1, 10).row("register response", 0));
    r.push_back(Msg(V15, 0x0300, 2, 16).row("register event", 6));
    r.push_back(Msg(V15, 0x0310, 0, 25).put16(10, 0).row("subscribe control", 7));
    r.push_back(Msg(V15, 0x0310, 0, 25).put16(10, 9).row("subscribe type 9", 7));
    r.push_back(Msg(V15, 0x0310, 0, 25).put16(10, 1).row("global subscribe", 0));
    r.push_back(Msg(V10, 0x0311, 0, 23).put16(10, 8).row("old global unsubscribe", 0));
    r.push_back(Msg(V11, 0x0310, 0, 15).put16(10, 1).row("subscribe short", 4));
    r.push_back(Msg(V15, 0x0310, 0, 50).put16(10, 1).fill(14, 32, 'n').row("subscribe name of 32", 7));
    // The six characters run to the last byte at 19. The search for the NUL must stop there
    // instead of covering the whole 32-byte field.
    r.push_back(
        Msg(V15, 0x0310, 0, 20).put16(10, 1).fill(14, 6, 'n').row("decision: subscribe name past the message", 7));
    // A response of just the head passes, but once a body follows it must be complete, so 87 bytes
    // fail in the next row.
    r.push_back(Msg(V15, 0x0310, 1, 10).row("bare subscribe response", 0));
    r.push_back(Msg(V15, 0x0310, 1, 87).put16(10, 1).row("subscribe response short", 4));
    r.push_back(Msg(V10, 0x0310, 1, 60).put16(10, 1).row("old subscribe response", 0));
    r.push_back(Msg(V15, 0x0311, 1, 11).row("unsubscribe response", 0));
    r.push_back(Msg(V15, 0x0310, 2, 10).row("subscribe event", 6));
    r.push_back(Msg(V15, 0x0400, 0, 35).row("send short", 4));
    r.push_back(control(76, 24).row("send control, empty body", 0));
    r.push_back(control(76 + 1448, 1472).row("send control, largest body", 0));
    r.push_back(control(100, 24).fill(20, 32, 'x').row("send control, name of 32", 7));
    r.push_back(control(75, 23).row("send control short", 7));
    // 52 + 49 is 101, one byte past the end of the 100.
    r.push_back(control(100, 49).row("send control, message past the end", 7));
    r.push_back(control(100, 10).row("decision: send control, message below a head", 7));
    // The message has 1512 + 24 = 1536 bytes and the embedded one ends at 1525, so it fits. Only
    // the limit of 1472 refuses it.
    r.push_back(control(76 + 1460, 1473).row("decision: send control, message over 1472", 7));
    // For this channel type the embedded message starts at 12 with no target name: 12 + 28 = 40
    // fits exactly, and 29 in a later row does not.
    r.push_back(Msg(V15, 0x0400, 0, 40).put16(10, 2).be16(14, 28).row("send status", 0));
    r.push_back(Msg(V15, 0x0400, 0, 40).put16(10, 9).be16(14, 28).row("send type 9", 7));
    r.push_back(Msg(V15, 0x0400, 0, 40).put16(10, 2).be16(14, 29).row("send status past the end", 7));
    r.push_back(Msg(V15, 0x0400, 0, 40).put16(10, 2).be16(14, 0).row("decision: send status, size 0", 7));
    r.push_back(Msg(V15, 0x0400, 1, 10).row("send response", 0));
    r.push_back(Msg(V15, 0x0400, 2, 40).row("send event", 6));
    r.push_back(Msg(V15, 0x0500, 1, 16).row("networks changed as response", 6));
    r.push_back(Msg(V12, 0x0500, 2, 15).row("networks changed short", 4));
    r.push_back(Msg(V12, 0x0500, 2, 124).put16(10, 3).row("networks changed, three", 0));
    // Two records need only 88 of these 124 bytes, yet the row fails: the length must match the
    // count exactly, not merely be enough.
    r.push_back(Msg(V12, 0x0500, 2, 124).put16(10, 2).row("networks changed count", 7));
    r.push_back(Msg(V11, 0x0500, 2, 11).row("old networks changed short", 4));
    r.push_back(Msg(V11, 0x0500, 2, 100).put16(10, 1).row("old networks changed", 0));
    r.push_back(Msg(V15, 0x0510, 2, 39).row("channel message short", 4));
    // The embedded head starts at 16, so 16 + 24 = 40 is the smallest message, and a claimed size
    // of 25 would end at 41.
    r.push_back(Msg(V15, 0x0510, 2, 40).be16(18, 24).row("channel message", 0));
    r.push_back(Msg(V15, 0x0510, 2, 40).be16(18, 25).row("channel message past the end", 7));
    r.push_back(Msg(V15, 0x0510, 2, 40).be16(18, 23).row("decision: channel message below a head", 7));
    r.push_back(Msg(V15, 0x0510, 0, 40).be16(18, 24).row("channel message as request", 6));
    r.push_back(Msg(V15, 0x0511, 2, 71).row("named channel message short", 4));
    // The source name takes 16 to 47 and the embedded message starts at 48, so 48 + 24 = 72.
    r.push_back(Msg(V15, 0x0511, 2, 72).text(16, "src").be16(50, 24).row("named channel message", 0));
    r.push_back(Msg(V15, 0x0511, 2, 72).text(16, "src").be16(50, 25).row("named channel message past the end", 7));
    r.push_back(Msg(V15, 0x0511, 2, 72).fill(16, 32, 's').be16(50, 24).row("decision: source name of 32", 7));
    r.push_back(Msg(V15, 0x0511, 2, 72).text(16, "src").be16(50, 4).row("decision: named message below a head", 7));
    r.push_back(Msg(V15, 0x0520, 2, 19).row("legacy short", 4));
    // 20 fixed bytes, 16 for the subscription and 8 for its address make 44. A second address
    // would need 52.
    r.push_back(Msg(V15, 0x0520, 2, 44).put16(14, 1).put16(16, 1).row("legacy", 0));
    r.push_back(Msg(V15, 0x0520, 2, 44).put16(14, 1).put16(16, 2).row("legacy count", 7));
    r.push_back(Msg(V15, 0x0521, 2, 87).put16(10, 1).row("subscriptions changed short", 4));
    r.push_back(Msg(V15, 0x0521, 2, 88).put16(10, 1).row("subscriptions changed", 0));
    // The wrong kind of message is reported as 6, whatever its body holds.
    r.push_back(Msg(V15, 0x0521, 1, 88).row("subscriptions changed as response", 6));
    r.push_back(Msg(V15, 0x0999, 0, 10).row("unknown opcode", 9));
    return r;
}

class ConmonIpcValidate : public ::testing::TestWithParam<Row> {};

TEST_P(ConmonIpcValidate, GivesTheStatusOfTheFirstFailingTest)
{
    const Row& row = GetParam();
    // An exact-size copy, so a read past the received bytes is caught by the sanitizers.
    std::vector<uint8_t> received(row.bytes.begin(), row.bytes.begin() + std::min(row.received, row.bytes.size()));
    // Pads with zeros when the row claims more bytes than it has, as "twelve bytes, size field
    // ten" does with 12 against 10.
    received.resize(row.received, 0);
    EXPECT_EQ(conmon_ipc_validate(received.data(), received.size()), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ConmonIpcValidate, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& testInfo) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. The index keeps two rows apart when replacing their
                             // punctuation makes the names alike.
                             std::string name = std::to_string(testInfo.index) + "_";
                             for (char c : testInfo.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
