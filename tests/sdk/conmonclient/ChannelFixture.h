#pragma once
// A channel set on the host's loopback interface as network 0, an env with a captured log and a
// sender that posts device messages to a port of 127.0.0.1.
#include "DeviceMessage.h"
#include "LogCapture.h"
#include "conmonclient/conmon_channel.h"
#include "env/zup_interface_list.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class ChannelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zup_env_setup_local(&env_, capture_.log(), nullptr), ZUP_ERR_SUCCESS);
        ASSERT_EQ(zup_interface_get_loopback(&interfaces_[0]), ZUP_ERR_SUCCESS);
        networks_.count = 1;
        networks_.networks[0].interface_index = interfaces_[0].index;
        networks_.networks[0].link_up = 1;
        networks_.networks[0].address = htonl(INADDR_LOOPBACK);
        sender_ = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(sender_, 0);
    }
    void TearDown() override
    {
        if (channels_) {
            conmon_channels_terminate(channels_);
            conmon_channels_delete(channels_);
        }
        if (sender_ >= 0)
            close(sender_);
        if (env_)
            zup_env_release(env_);
    }

    void makeSet(uint32_t mask)
    {
        channels_ = conmon_channels_new(env_, interfaces_, &networks_, mask, 0);
        ASSERT_NE(channels_, nullptr);
    }

    // A whole message: head with the given seqnum and source, and a body of body_size bytes.
    static std::vector<uint8_t> message(uint16_t seqnum, uint8_t source = 0x11, uint16_t body_size = 4)
    {
        const orvik_instance_id id{{{source, 2, 3, 4, 5, 6, 7, 8}}, 9};
        return deviceMessage(seqnum, id, body_size);
    }

    void sendTo(uint16_t port, const std::vector<uint8_t>& bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(sendto(sender_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Counts the messages handed on by a channel.
    static void count(conmon_channel*, const conmon_message* m, void* context)
    {
        static_cast<std::vector<uint16_t>*>(context)->push_back(conmon_message_head_get_seqnum(&m->head));
    }

    LogCapture capture_;
    zup_env* env_ = nullptr;
    zup_interface interfaces_[2]{};
    conmon_networks networks_{};
    conmon_channels* channels_ = nullptr;
    int sender_ = -1;
    std::vector<uint16_t> delivered_;
};
