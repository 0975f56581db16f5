#pragma once
// AES67 discovery, the seventh browse type: the SAP part of a browse listens on UDP 9875, joined
// to a group on the browse's first interface, has every datagram checked and read by the SAP/SDP
// reader (nb_sdp.h) and keeps one announcement per origin session id and origin address. New,
// changed and withdrawn announcements go to the node-changed callback as NB_BROWSE_NODE_AES67
// nodes; an announcement not heard for an hour is dropped. Announcements stay out of the tree.
//
// Datagrams are read whole: one larger than the receive buffer is dropped, never read cut. A
// change or a deletion counts only from the address whose datagram added the stream, as SAP
// carries no proof of its sender. An announcement whose origin line could not be read (an IPv6
// origin, say) has no identity and is not kept. At most NB_BROWSE_SAP_MAX_ANNOUNCEMENTS are kept:
// past that the one longest unheard is reported removed and dropped. Single-threaded, on the
// browse's thread.
#include "browse/nb_browse_tree.h"
#include "browse/nb_sdp.h"

#include <cstddef>
#include <cstdint>

#define NB_BROWSE_SAP_PORT  9875
#define NB_BROWSE_SAP_GROUP "239.255.255.255"
// The largest datagram read: an Ethernet frame's IPv4 UDP payload.
#define NB_BROWSE_SAP_BUFFER_SIZE 1472
// An announcement not heard for this long is dropped.
#define NB_BROWSE_SAP_TIMEOUT_SECONDS 3600
// The most announcements kept at once.
#define NB_BROWSE_SAP_MAX_ANNOUNCEMENTS 4096

typedef struct nb_browse_sap nb_browse_sap;

// What an NB_BROWSE_NODE_AES67 node points at: the browse's context when the announcement was
// added, followed by the record of its latest announcement.
struct nb_browse_aes67_node {
    void* context;
    sdp_parsed_structure parsed;
};

// NOMEMORY, or a closed part (socket -1) with no announcements.
[[nodiscard]] zup_error_t nb_browse_sap_new(nb_browse* browse, nb_browse_sap** sap);
// Closes the socket and frees the announcements (without events) and the part; NULL does nothing.
void nb_browse_sap_delete(nb_browse_sap* sap);
// Binds port 9875 and joins the group on slot 0's interface (the first listed one when slot 0
// holds 0): INVALIDPARAMETER without a configured interface, NODEV when it does not exist, else
// the socket's and the interface list's errors. After a failure the socket may stay open until
// nb_browse_sap_stop.
[[nodiscard]] zup_error_t nb_browse_sap_open(nb_browse_sap* sap, const char* group);
int nb_browse_sap_get_socket(const nb_browse_sap* sap);
// Receives and handles one datagram: the receive error, or INVALIDDATA for a datagram that is too
// long or that the SAP/SDP reader refuses (nothing changes then).
[[nodiscard]] zup_error_t nb_browse_sap_process(int socket, nb_browse_sap* sap);
// Handles one datagram (changed in place) from sender (IPv4, network order): the reader's error
// unchanged, NOTSUPPORTED for an announcement without a readable origin (logged), else 0.
[[nodiscard]] zup_error_t nb_browse_sap_parse(nb_browse_sap* sap, uint8_t* datagram, size_t length, uint32_t sender);
// SOCKTNOSUPPORT when already closed.
[[nodiscard]] zup_error_t nb_browse_sap_stop(nb_browse_sap* sap);
uint32_t nb_browse_get_aes67_node_count(const nb_browse_sap* sap);
// Frees every announcement without events.
void nb_browse_aes67_delete_all(nb_browse_sap* sap);
// Reports and drops every announcement last heard 3600 s or more before now (SDK clock). 0.
zup_error_t nb_browse_aes67_node_timeout_process(nb_browse_sap* sap);
void nb_browse_aes67_set_node_changed_callback(nb_browse_sap* sap, nb_browse_node_changed_fn fn);
// The session description of an NB_BROWSE_NODE_AES67 node (valid as long as the node), also
// stored in *descriptor; NULL for another node type.
const sdp_descriptor* nb_browse_aes67_get_sdp_descriptor(const nb_browse_node* node, const sdp_descriptor** descriptor);
