/*
 * Turns a browse node and the number of its change into one line of text, so that tests can
 * compare whole runs of events as strings. event_text puts the word for the change before what
 * describe says of the node, and describe reads the untyped node pointer by the node's type tag.
 */
#pragma once
// Node events of the browse tree as short texts: "ADDED device Rack-1", "CHANGED channel 3 'Ch1'",
// "REMOVED label Vox", "ADDED aes67 0 127.0.0.1" (origin session id and address).
#include "browse/nb_browse_sap.h"
#include "browse/nb_browse_tree.h"

#include <arpa/inet.h>
#include <string>

namespace browsetest {

inline std::string describe(const nb_browse_node* node)
{
    switch (node->type) {
    case NB_BROWSE_NODE_DEVICE:
        return std::string("device ") + nb_browse_device_get_name(static_cast<nb_browse_device*>(node->node));
    case NB_BROWSE_NODE_CHANNEL: {
        auto* channel = static_cast<nb_browse_channel*>(node->node);
        return "channel " + std::to_string(nb_browse_channel_get_id(channel)) + " '" +
               nb_browse_channel_get_canonical_name(channel) + "'";
    }
    case NB_BROWSE_NODE_LABEL:
        return std::string("label ") + nb_browse_label_get_name(static_cast<nb_browse_label*>(node->node));
    case NB_BROWSE_NODE_AES67: {
        const sdp_descriptor* sdp = nb_browse_aes67_get_sdp_descriptor(node, nullptr);
        char origin[INET_ADDRSTRLEN] = "";
        // inet_ntop reads the address in network byte order, so origin_address is passed as it is
        // stored.
        inet_ntop(AF_INET, &sdp->origin_address, origin, sizeof origin);
        return "aes67 " + std::to_string(sdp->origin_session_id) + " " + origin;
    }
    default:
        return "?";
    }
}

inline std::string event_text(const nb_browse_node* node, int change)
{
    // The change number is the index here, so it must be 0, 1 or 2: 2 on a device Rack-1 gives
    // "REMOVED device Rack-1".
    static const char* const kChanges[] = {"ADDED ", "CHANGED ", "REMOVED "};
    return kChanges[change] + describe(node);
}

} // namespace browsetest
