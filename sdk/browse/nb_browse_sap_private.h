#pragma once
// The SAP part and its announcement records.
#include "browse/nb_browse_sap.h"
#include "eventloop/zup_list.h"
#include "socket/zup_socket.h"

struct nb_sap_announcement {
    zup_list_node link; // on the list in the order last heard, the longest unheard first
    zup_utime last_heard;
    nb_browse_aes67_node view;          // what the node-changed callback is given
    uint32_t announcer;                 // the sender of the datagram that added it (network order)
    nb_sap_announcement* next_in_chain; // the next of its lookup bucket
};

// Announcements are looked up by origin session id and origin address in this many buckets.
#define NB_BROWSE_SAP_BUCKETS 1024

struct nb_browse_sap {
    nb_browse* browse;
    zup_list announcements;
    nb_sap_announcement* buckets[NB_BROWSE_SAP_BUCKETS];
    uint64_t seed; // of the bucket mix
    zup_socket_t socket;
    // One spare byte: a datagram that fills it is longer than any that is read.
    uint8_t buffer[NB_BROWSE_SAP_BUFFER_SIZE + 1];
    nb_browse_node_changed_fn node_changed;
    sdp_parsed_structure parsed; // the latest datagram's
};
