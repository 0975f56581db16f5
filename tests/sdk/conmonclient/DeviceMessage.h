#pragma once
// Whole device messages (24-byte head and body) as a peer on the network would send them.
#include "conmon/conmon_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// A message from source with the given seqnum and a body of body_size bytes of fill.
inline std::vector<uint8_t> deviceMessage(uint16_t seqnum, const orvik_instance_id& source, uint16_t body_size = 4,
                                          uint8_t fill = 0x5A)
{
    static const uint8_t vendor[8] = {'C', 'o', 'r', 'v', 'e', 'n', 't', 'a'};
    conmon_message m{};
    std::vector<uint8_t> body(body_size, fill);
    EXPECT_EQ(conmon_message_init(&m, 0xFFFF, vendor, body.data(), body_size), ZUP_ERR_SUCCESS);
    conmon_message_head_set_seqnum(&m.head, seqnum);
    conmon_message_head_set_instance_id(&m.head, &source);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&m);
    return std::vector<uint8_t>(bytes, bytes + CONMON_MESSAGE_HEAD_SIZE + body_size);
}
