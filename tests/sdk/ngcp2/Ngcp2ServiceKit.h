/*
 * Runs a real client against a socket the test controls, so a test can check both the bytes on the
 * wire and the events handed back. start must come first: it builds environment, connected socket
 * and client, and learns the client's port. After that, request sends a datagram, serviceReceive
 * or answerNext plays the service, and pump lets the client read the answer. Callbacks triggered
 * along the way end up in seen_, which connect empties once the handshake is done.
 */
#pragma once
// A scripted local service on loopback for the client tests: a plain UDP socket that receives the
// client's datagrams and answers from its bound port, and a client on the settable SDK clock,
// in loop mode or loop-less, whose events the test reads back.
#include "LogCapture.h"
#include "UdpPeer.h"
#include "ZupFakeClock.h"
#include "ngcp2/ngcp2_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ngcp2kit {

// Plain values copied out during the callback, so a test can look at them after the call has
// ended. A status of 0 can also mean there was no message; withMessage tells the two apart.
struct Seen {
    uint32_t flags;
    bool withRequest;
    bool requestActive;
    bool withMessage;
    uint16_t status;
    int error;
    int state; // the client's state during the callback
};

// The words are in host order and keep their zeros when the datagram is shorter than a header;
// bytes holds what arrived either way.
struct Datagram {
    std::string bytes;
    uint16_t version = 0;
    uint16_t size = 0;
    uint16_t seqnum = 0;
    uint16_t opcode = 0;
    uint16_t status = 0;
    uint16_t processId = 0;
};

inline std::string u16(uint16_t value)
{
    // High byte first, so 0x1001 becomes the bytes 10 01. The brace list makes a string of exactly
    // two characters, so a zero byte doesn't end it early.
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// A version-2 datagram with a correct size field.
inline std::string datagram(uint16_t seqnum, uint16_t opcode, uint16_t status, const std::string& body = {})
{
    // Six words and eight zero bytes make the 20-byte header, so a body of 8 bytes gives a size
    // field of 28.
    return u16(0x1001) + u16(static_cast<uint16_t>(20 + body.size())) + u16(seqnum) + u16(opcode) + u16(status) +
           u16(0) + std::string(8, '\0') + body;
}

class ClientTest : public testing::Test {
protected:
    // A failed assertion leaves only this function, not the calling test. Connecting comes before
    // reading the socket's name because the local port is needed for clientPort_, which both
    // service helpers use.
    void start(bool loopMode, uint16_t limit = 1, bool keepalives = true)
    {
        ASSERT_TRUE(service_.ok());
        loopMode_ = loopMode;
        ASSERT_EQ(zup_env_setup_local(&env_, capture_.log(), nullptr), 0);
        zup_sockaddr address;
        ASSERT_EQ(zup_sockaddr_init_loopback(&address, AF_INET, service_.port()), 0);
        ASSERT_EQ(zup_socket_connect_datagram(&socket_, &address), 0);
        ASSERT_EQ(zup_socket_set_blocking(socket_, 0), 0);
        zup_sockaddr local;
        ASSERT_EQ(zup_socket_get_name(socket_, &local), 0);
        clientPort_ = zup_sockaddr_port(&local);
        client_ = ngcp2_client_new(env_, loopMode ? 1 : 0, 2, limit);
        ASSERT_NE(client_, nullptr);
        ngcp2_client_set_context(client_, this);
        ngcp2_client_set_event_cb(client_, &ClientTest::onEvent);
        ASSERT_EQ(ngcp2_client_initialise(client_, nullptr, socket_, 1, 0, nullptr), 0);
        if (keepalives) {
            const zup_utime interval{10, 0};
            const zup_utime timeout{31, 0};
            ASSERT_EQ(ngcp2_client_set_keepalives(client_, 0x1001, &interval, &timeout), 0);
        }
    }

    void TearDown() override
    {
        // The client goes before the socket and the environment it was built on.
        ngcp2_client_delete(client_);
        zup_socket_close(&socket_);
        if (env_)
            zup_env_release(env_);
    }

    // One pass of the loop (never waiting), or one process call.
    zup_error_t pump()
    {
        if (loopMode_)
            return zup_event_loop_process(env_->loop, &ZUP_UTIME_ZERO, nullptr);
        return ngcp2_client_process(client_, &next_);
    }

    // Sends a request of the opcode with an empty body from a new slot.
    zup_error_t request(uint16_t opcode, ngcp2_client_request** made = nullptr)
    {
        // The slot is handed out before the send, so a caller gets the pointer even when the send
        // is refused.
        ngcp2_client_request* slot = nullptr;
        zup_error_t error = ngcp2_client_allocate_request(client_, &slot);
        if (error)
            return error;
        ngcp2_message_init_request(ngcp2_client_request_get_message(slot), 0x1001, opcode);
        if (made)
            *made = slot;
        return ngcp2_client_request_send(slot);
    }

    // False means nothing arrived in time. A datagram under 20 bytes still returns true, but its
    // header fields stay untouched.
    bool serviceReceive(Datagram* out, int timeoutMs = 10000)
    {
        uint16_t port = 0;
        if (!service_.receive(timeoutMs, &out->bytes, nullptr, &port))
            return false;
        EXPECT_EQ(port, clientPort_);
        auto word = [&](size_t at) {
            // The cast to uint8_t stops a char of 0x80 or more from being sign-extended into the
            // high byte.
            return static_cast<uint16_t>(static_cast<uint8_t>(out->bytes[at]) << 8 |
                                         static_cast<uint8_t>(out->bytes[at + 1]));
        };
        if (out->bytes.size() < 20)
            return true;
        out->version = word(0);
        out->size = word(2);
        out->seqnum = word(4);
        out->opcode = word(6);
        out->status = word(8);
        out->processId = word(10);
        return true;
    }

    void serviceSend(const std::string& bytes) { ASSERT_TRUE(service_.sendTo("127.0.0.1", clientPort_, bytes)); }

    // Answers the next datagram the client sent with a status.
    void answerNext(uint16_t status, const std::string& body = {})
    {
        // Echoing the sequence number and opcode is what lets the client match the answer to its
        // request.
        Datagram request;
        ASSERT_TRUE(serviceReceive(&request));
        serviceSend(datagram(request.seqnum, request.opcode, status, body));
    }

    void connect()
    {
        ASSERT_EQ(request(NGCP2_OPCODE_CONNECT), 0);
        answerNext(NGCP2_SC_RESPONSE);
        ASSERT_EQ(pump(), 0);
        ASSERT_EQ(ngcp2_client_get_state(client_), NGCP2_CLIENT_STATE_CONNECTED);
        seen_.clear();
    }

    // A plain static function because the client takes a C callback; the fixture comes back
    // through the context set in start.
    static void onEvent(ngcp2_client* client, const ngcp2_client_event_info* info)
    {
        auto* self = static_cast<ClientTest*>(ngcp2_client_get_context(client));
        self->seen_.push_back({info->flags, info->request != nullptr,
                               ngcp2_client_request_is_active(info->request) != 0, info->message != nullptr,
                               info->message ? ngcp2_message_get_status(info->message) : uint16_t{0}, info->error,
                               ngcp2_client_get_state(client)});
        // Runs after the record is stored, so the hook already finds its own event at the end of
        // seen_.
        if (self->inCallback_)
            self->inCallback_(info);
    }

    // Declared first, so the clock is constructed before the other members and destroyed after
    // them.
    testsupport::ZupFakeClock clock_;
    LogCapture capture_;
    testsupport::UdpPeer service_;
    zup_env* env_ = nullptr;
    zup_socket_t socket_ = ZUP_SOCKET_INVALID;
    uint16_t clientPort_ = 0;
    ngcp2_client* client_ = nullptr;
    bool loopMode_ = false;
    zup_utime next_{};
    std::vector<Seen> seen_;
    std::function<void(const ngcp2_client_event_info*)> inCallback_;
};

} // namespace ngcp2kit
