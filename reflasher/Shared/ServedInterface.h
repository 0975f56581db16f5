#pragma once
// The interface the wizard serves: interface 0 of the conmon manager's current configuration.
// The browse, the recovery finder and the BOOTP server work on it alone.
#include <cstddef>
#include <cstdint>

struct cmm_client;
struct zup_interface;

// The name (multibyte, cut to size - 1 bytes); false without a client, system state, current
// configuration or interface 0.
[[nodiscard]] bool served_interface_name(const cmm_client* client, char* name, size_t size);
// The host interface of that name; false as above or when no host interface has that name.
[[nodiscard]] bool served_interface(const cmm_client* client, zup_interface* interface);
