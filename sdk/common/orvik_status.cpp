/*
 * Turns receive statuses and client states into constant texts through two file-local tables.
 * Receive statuses have gaps in their numbering, so they are searched by value, while client
 * states run from 0 without gaps and index their array directly. Neither lookup returns null, so
 * the result can go straight into a format string.
 */
#include "common/orvik_status.h"

#include "platform/zup_profile.h"

namespace {

struct StatusName {
    uint8_t value;
    const char* name;
};

const StatusName kReceiveStatuses[] = {
    {0, "NONE"},
    {1, "UNRESOLVED"},
    {2, "RESOLVED"},
    {3, "RESOLVE_FAIL"},
    {4, "SUBSCRIBE_SELF"},
    {7, "IDLE"},
    {8, "IN_PROGRESS"},
    {9, "DYNAMIC"},
    {10, "STATIC"},
    {14, "MANUAL"},
    {15, "NO_CONNECTION"},
    {16, "CHANNEL_FORMAT"},
    {17, "BUNDLE_FORMAT"},
    {18, "NO_RX"},
    {19, "RX_FAIL"},
    {20, "NO_TX"},
    {21, "TX_FAIL"},
    {22, "QOS_FAIL_RX"},
    {23, "QOS_FAIL_TX"},
    {24, "TX_REJECTED_ADDR"},
    {25, "INVALID_MSG"},
    {26, "CHANNEL_LATENCY"},
    {27, "CLOCK_DOMAIN"},
    {28, "UNSUPPORTED"},
    {29, "RX_LINK_DOWN"},
    {30, "TX_LINK_DOWN"},
    {31, "DYNAMIC_PROTOCOL"},
    {32, "INVALID_CHANNEL"},
    {33, "TX_SCHEDULER_FAILURE"},
    {34, "SUBSCRIBE_SELF_POLICY"},
    {64, "TEMPLATE_MISMATCH_DEVICE"},
    {65, "TEMPLATE_MISMATCH_FORMAT"},
    {66, "TEMPLATE_MISSING_CHANNEL"},
    {67, "TEMPLATE_MISMATCH_CONFIG"},
    {68, "TEMPLATE_FULL"},
#if ZUP_REFLASHER_BUILD
    {96, "TX_ACCESS_CONTROL_DENIED"},
    {97, "TX_ACCESS_CONTROL_PENDING"},
#endif
    {255, "SYSTEM_FAIL"},
};

// The position is the state's value, so a name inserted in the middle would rename the states
// after it.
const char* const kClientStates[] = {"NONE",      "DISCONNECTED",  "RESOLVING", "CONNECTING",
                                     "CONNECTED", "DISCONNECTING", "ERROR"};

} // namespace

const char* orvik_rxstatus_to_string(uint32_t status)
{
    // The higher bits are ignored: 0x0109 becomes 9 and gives "DYNAMIC".
    const auto low = static_cast<uint8_t>(status & 0xFF);
    for (const StatusName& row : kReceiveStatuses) {
        if (row.value == low)
            return row.name;
    }
    return "?";
}

const char* orvik_client_state_to_string(int state)
{
    const int count = static_cast<int>(sizeof kClientStates / sizeof kClientStates[0]);
    return state >= 0 && state < count ? kClientStates[state] : "?";
}
