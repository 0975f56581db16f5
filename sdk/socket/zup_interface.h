#pragma once
// One host network interface, as the interface list fills it. The socket operations read only
// its index and IPv4 address.
#include "socket/zup_sockaddr.h"

#include <cstdint>

enum zup_interface_media : int {
    ZUP_INTERFACE_MEDIA_NONE = 0, // none or unsupported
    ZUP_INTERFACE_MEDIA_ETHERNET = 1,
    ZUP_INTERFACE_MEDIA_LOOPBACK = 2,
    ZUP_INTERFACE_MEDIA_WIRELESS = 3,
    ZUP_INTERFACE_MEDIA_OTHER = 4, // VLAN, aggregate, bridge, or Ethernet of no known speed
};

#define ZUP_INTERFACE_NAME_SIZE 64

struct zup_interface {
    char name[ZUP_INTERFACE_NAME_SIZE]; // the system name, cut to 63 characters
    uint32_t index;
    int media;
    uint8_t hardware_address[6];
    zup_sockaddr address; // first IPv4 address (port 0), or the null address
    zup_sockaddr netmask;
    uint32_t link_speed; // Mbit/s, 0 when unknown
    int up;
    uint32_t loopback;
    uint32_t multicast;
};
