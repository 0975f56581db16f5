#pragma once
// The SAP part and its announcement records.
#include "browse/nb_browse_sap.h"
#include "eventloop/zup_list.h"
#include "socket/zup_socket.h"

struct nb_sap_announcement {
    zup_list_node link;
    zup_utime last_heard;
    nb_browse_aes67_node view; // what the node-changed callback is given
    uint32_t announcer;        // the sender of the datagram that added it (network order)
};

struct nb_browse_sap {
    nb_browse* browse;
    zup_list announcements;
    zup_socket_t socket;
    // One spare byte: a datagram that fills it is longer than any that is read.
    uint8_t buffer[NB_BROWSE_SAP_BUFFER_SIZE + 1];
    nb_browse_node_changed_fn node_changed;
    sdp_parsed_structure parsed; // the latest datagram's
};
