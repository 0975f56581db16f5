// The serial channel (REMOTE_MULTICAST on 224.0.0.232 port 8705) on two veth networks: one message
// arriving on both is delivered once, a unicast or too-short datagram is dropped, and a send goes
// out on each network.
#include "LogCapture.h"
#include "conmonclient/conmon_channel.h"
#include "conmonclient/conmon_client.h"
#include "env/zup_interface_list.h"

#include "PrivateNetwork.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <set>
#include <sys/select.h>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kSerialPort = 8705;
constexpr const char* kGroup = "224.0.0.232";
// The index is the network number in both arrays: entry 0 belongs to the cs pair and entry 1 to
// the ct pair. The first array holds this side's addresses, the second the peer's.
const char* const kOurs[2] = {"10.34.1.1", "10.34.2.1"};
const char* const kTheirs[2] = {"10.34.1.2", "10.34.2.2"};

// Network 0 on the first pair (cs0 here, cs1 there), network 1 on the second (ct0, ct1).
testsupport::PeerNamespace* peerNamespace(std::string& why)
{
    // Both statics last for the whole process, so the links are made once and shared by all the
    // tests. The failure text is kept as well, which lets each later test skip with the same
    // reason. It is declared first because the initialiser of the peer writes to it.
    static std::string failure;
    static std::unique_ptr<testsupport::PeerNamespace> peer = [] {
        auto made = std::make_unique<testsupport::PeerNamespace>(kOurs[0], kTheirs[0], 24, "cs");
        if (made->create(failure)) {
            testsupport::VethPair second;
            second.ours = "ct0";
            second.ourAddresses = {std::string(kOurs[1]) + "/24"};
            second.theirs = "ct1";
            second.theirAddresses = {std::string(kTheirs[1]) + "/24"};
            made->addPair(second, failure);
        }
        return made;
    }();
    why = failure;
    // Success is judged by the failure text alone, which covers both the first pair and the added
    // one.
    return failure.empty() ? peer.get() : nullptr;
}

// The peer script takes its datagrams as text on standard input, two digits a byte with the high
// half first: 0x0a 0xff becomes "0aff".
std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

class SerialChannel : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        peer_ = peerNamespace(why);
        // TearDown also runs after a skip, with the environment and the channels still null, which
        // is why it tests both pointers.
        if (!peer_)
            GTEST_SKIP() << "cannot make the veth links here: " << why;
        ASSERT_EQ(zup_env_setup_local(&env_, capture_.log(), nullptr), ZUP_ERR_SUCCESS);
        const char* names[2] = {"cs0", "ct0"};
        networks_.count = 2;
        // Array position, network number and address index must agree: position 0 is cs0 with
        // kOurs[0], position 1 is ct0 with kOurs[1].
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(zup_interface_get_by_name(&interfaces_[i], names[i]), ZUP_ERR_SUCCESS);
            networks_.networks[i].interface_index = interfaces_[i].index;
            networks_.networks[i].address = zup_sockaddr_host_inet(&interfaces_[i].address);
            networks_.networks[i].link_up = 1;
        }
        // The channel types are passed as a bit mask; a single bit enables the serial channel and
        // no other.
        channels_ = conmon_channels_new(env_, interfaces_, &networks_, 1u << CONMON_CHANNEL_TYPE_SERIAL, 0);
        ASSERT_NE(channels_, nullptr);
        channel_ = conmon_channels_get_channel(channels_, CONMON_CHANNEL_TYPE_SERIAL);
        ASSERT_EQ(inet_pton(AF_INET, kGroup, &group_), 1);
        // The group and port are given to the channel before conmon_channels_initialise. The group
        // is in network byte order, as inet_pton leaves it.
        ASSERT_EQ(conmon_channel_initialise_remote_multicast(channel_, kSerialPort, group_), ZUP_ERR_SUCCESS);
        ASSERT_EQ(conmon_channels_initialise(channels_), ZUP_ERR_SUCCESS);
        // The context is a member of the fixture, which stays valid because TearDown deletes the
        // channels before the fixture is destroyed.
        conmon_channel_set_message_callback(channel_, collect, &delivered_);
    }
    void TearDown() override
    {
        // The channels were made with the environment, so they go first. A test that has already
        // deleted them sets the pointer to null to skip this step.
        if (channels_) {
            conmon_channels_terminate(channels_);
            conmon_channels_delete(channels_);
        }
        if (env_)
            zup_env_release(env_);
    }

    // Static so that it can serve as a plain C callback; the list to fill comes in through the
    // context pointer.
    static void collect(conmon_channel*, const conmon_message* m, void* context)
    {
        static_cast<std::vector<uint16_t>*>(context)->push_back(conmon_message_head_get_seqnum(&m->head));
    }

    // Returns the bytes of a whole datagram, the 24-byte head followed by the body, so the default
    // is 24 + 8 = 32 bytes. Instance id and contents are fixed, so two calls with the same
    // sequence number stand for the same message.
    static std::vector<uint8_t> message(uint16_t seqnum, uint16_t body_size = 8)
    {
        static const uint8_t vendor[8] = {'C', 'o', 'r', 'v', 'e', 'n', 't', 'a'};
        conmon_message m{};
        const std::vector<uint8_t> body(body_size, 0x33);
        EXPECT_EQ(conmon_message_init(&m, 0xFFFF, vendor, body.data(), body_size), ZUP_ERR_SUCCESS);
        conmon_message_head_set_seqnum(&m.head, seqnum);
        const orvik_instance_id id{{{0x00, 0x1D, 0xC1, 1, 2, 3, 4, 5}}, 1};
        conmon_message_head_set_instance_id(&m.head, &id);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&m);
        return std::vector<uint8_t>(bytes, bytes + CONMON_MESSAGE_HEAD_SIZE + body_size);
    }

    std::unique_ptr<testsupport::BackgroundProcess> startPeer(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = {testsupport::python3(),
                                         testsupport::sourcePath("tests/sdk/conmonclient/channel_peer.py")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto process = std::make_unique<testsupport::BackgroundProcess>(peer_->inside(argv));
        // An EXPECT because ASSERT cannot be used in a function that returns a value. The process
        // is returned even if the script never became ready.
        EXPECT_TRUE(process->waitForOutput("READY", 10000)) << process->readAvailable();
        return process;
    }

    // The sender's address selects the network: kTheirs[0] goes out on the first pair and
    // kTheirs[1] on the second. Waiting for SENT keeps consecutive sends in order.
    void send(testsupport::BackgroundProcess& process, const std::vector<uint8_t>& bytes, const std::string& to,
              const std::string& from)
    {
        ASSERT_TRUE(
            process.write("send " + hex(bytes) + " " + to + " " + std::to_string(kSerialPort) + " " + from + "\n"));
        ASSERT_TRUE(process.waitForOutput("SENT", 10000));
    }

    // Processes the channel until `lines` datagrams were read, or 5 s passed.
    void processUntilRead(size_t lines)
    {
        // Progress is counted in the log and not in delivered_, because dropped and duplicate
        // datagrams are read too but never reach the callback. Fifty waits of 100 ms make up the
        // limit.
        for (int round = 0; round < 50 && count("got message\n") < lines; ++round) {
            const zup_utime limit{0, 100000};
            if (zup_socket_wait_for_read(conmon_channel_get_normal_socket(channel_), &limit) == ZUP_ERR_SUCCESS) {
                ASSERT_EQ(conmon_channels_process(channels_), ZUP_ERR_SUCCESS);
            }
        }
        // Demands the exact number, so an unexpected additional datagram fails the test as well.
        ASSERT_EQ(count("got message\n"), lines) << capture_.text();
    }

    size_t count(const std::string& text) const
    {
        const std::string all = capture_.text();
        size_t found = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++found;
        return found;
    }

    // Not owned here: the static in peerNamespace keeps the object for the tests that follow.
    testsupport::PeerNamespace* peer_ = nullptr;
    // Declared ahead of the environment that logs into it; TearDown releases the environment while
    // this member still exists.
    LogCapture capture_;
    zup_env* env_ = nullptr;
    zup_interface interfaces_[2]{};
    conmon_networks networks_{};
    conmon_channels* channels_ = nullptr;
    conmon_channel* channel_ = nullptr;
    uint32_t group_ = 0;
    std::vector<uint16_t> delivered_;
};

TEST_F(SerialChannel, SameMessageOnBothNetworksIsDeliveredOnce)
{
    auto device = startPeer();
    send(*device, message(5), kGroup, kTheirs[0]);
    send(*device, message(5), kGroup, kTheirs[1]);
    // Waits for both copies. Stopping after the first would let the delivery check pass before the
    // duplicate had been handled.
    processUntilRead(2);
    EXPECT_EQ(delivered_, (std::vector<uint16_t>{5}));
    EXPECT_EQ(count("finished (duplicate message)"), 1u);
    EXPECT_NE(capture_.text().find("network_id=1"), std::string::npos);
}

TEST_F(SerialChannel, UnicastAndShortDatagramsAreDropped)
{
    auto device = startPeer();
    // Sent to this side's own address instead of the group, though to the right port, so it
    // reaches the socket and has to be refused there.
    send(*device, message(6), kOurs[0], kTheirs[0]);
    std::vector<uint8_t> shortOne = message(7);
    // Cuts the 32-byte datagram to 20, which is less than the 24 bytes of the head alone.
    shortOne.resize(20);
    send(*device, shortOne, kGroup, kTheirs[1]);
    processUntilRead(2);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_NE(capture_.text().find("ignoring unexpected unicast message"), std::string::npos);
    EXPECT_NE(capture_.text().find("size 20 < conmon message head size 24"), std::string::npos);
}

TEST_F(SerialChannel, SendReachesEachNetwork)
{
    ASSERT_TRUE(conmon_channels_interface_is_set(channels_, 0));
    ASSERT_TRUE(conmon_channels_interface_is_set(channels_, 1));
    auto listener = startPeer({"--listen", std::to_string(kSerialPort), "--group", kGroup, "--on",
                               std::string(kTheirs[0]) + "," + kTheirs[1]});
    conmon_message m{};
    // The bytes are copied back into a zeroed message structure, since the sending functions take
    // that and not a byte list. With a 12-byte body the length is 24 + 12 = 36, the number looked
    // for in the peer's output.
    const std::vector<uint8_t> bytes = message(0, 12);
    std::memcpy(&m, bytes.data(), bytes.size());
    conmon_channel_prepare_message(channel_, &m);
    ASSERT_EQ(conmon_channel_send_message(channel_, &m), ZUP_ERR_SUCCESS);
    // A set, so that a line read twice counts once; two entries mean two different receptions.
    std::set<std::string> seen;
    for (int round = 0; round < 50 && seen.size() < 2; ++round) {
        listener->waitForOutput("RECV", 100);
        std::string out = listener->readAvailable();
        for (size_t at = out.find("RECV"); at != std::string::npos; at = out.find("RECV", at + 1))
            seen.insert(out.substr(at, out.find('\n', at) - at));
    }
    EXPECT_EQ(seen.size(), 2u) << capture_.text();
    for (const std::string& line : seen)
        EXPECT_NE(line.find("length=36"), std::string::npos) << line;
}

// The client's serial channel, on the two networks the service's Connect names.
TEST_F(SerialChannel, ClientDeliversTheMessageOfBothNetworksOnce)
{
    conmon_channels_terminate(channels_);
    conmon_channels_delete(channels_); // the client opens its own serial socket on port 8705
    // Keeps TearDown from deleting the channels a second time.
    channels_ = nullptr;
    const std::string networks = std::to_string(interfaces_[0].index) + "," + kOurs[0] + ",1;" +
                                 std::to_string(interfaces_[1].index) + "," + kOurs[1] + ",1";
    testsupport::BackgroundProcess service({testsupport::python3(),
                                            testsupport::sourcePath("tests/peers/conmon/conmon_service.py"),
                                            "--networks", networks});
    ASSERT_TRUE(service.waitForOutput("READY 8900", 10000)) << service.readAvailable();
    conmon_client_config config;
    conmon_client_config_init_defaults(&config, "serial");
    conmon_client_config_set_serial_channel_enabled(&config, 1);
    conmon_client* client = nullptr;
    ASSERT_EQ(conmon_client_new_config(env_, &config, &client), ZUP_ERR_SUCCESS);
    // Static because the lambda given as callback must convert to a plain function pointer and so
    // cannot capture; a static local can be used without capturing. It is cleared because it would
    // keep its contents if the test were repeated in one process.
    static std::vector<uint16_t> received;
    received.clear();
    ASSERT_EQ(conmon_client_connect(client, nullptr, nullptr), ZUP_ERR_SUCCESS);
    // One turn of the client's event loop. The sockets are asked for anew each time, and the
    // client is processed even when select runs into its 20 ms limit.
    auto pass = [&] {
        orvik_sockets sockets;
        orvik_sockets_clear(&sockets);
        (void)conmon_client_get_sockets(client, &sockets);
        timeval wait{0, 20000};
        (void)select(sockets.limit, &sockets.read, nullptr, nullptr, &wait);
        (void)conmon_client_process(client);
    };
    for (int i = 0; i < 250 && conmon_client_state(client) != CONMON_CLIENT_CONNECTED; ++i)
        pass();
    ASSERT_EQ(conmon_client_state(client), CONMON_CLIENT_CONNECTED) << capture_.text();
    // Starts as an arbitrary non-null pointer that is not dereferenced here, so that the check
    // after registration proves that the call itself wrote the null id.
    conmon_client_request_handle* handle = reinterpret_cast<conmon_client_request_handle*>(&received);
    ASSERT_EQ(conmon_client_register_monitoring_messages(
                  client, nullptr, &handle, CONMON_CHANNEL_TYPE_SERIAL, CONMON_CHANNEL_DIRECTION_RX,
                  [](conmon_client*, conmon_channel_type, uint16_t, const conmon_message_head* head, const uint8_t*) {
                      received.push_back(conmon_message_head_get_seqnum(head));
                  }),
              ZUP_ERR_SUCCESS);
    EXPECT_EQ(handle, ORVIK_NULL_REQUEST_ID); // nothing asked of the service
    auto device = startPeer();
    send(*device, message(9), kGroup, kTheirs[0]);
    send(*device, message(9), kGroup, kTheirs[1]);
    // Runs until the second copy has been recognised, not merely until the first has arrived;
    // otherwise the single entry in the list would prove nothing.
    for (int i = 0; i < 100 && count("finished (duplicate message)") == 0; ++i)
        pass();
    EXPECT_EQ(received, (std::vector<uint16_t>{9})) << capture_.text();
    // The client uses the environment, which TearDown releases afterwards.
    conmon_client_delete(client);
}

} // namespace
