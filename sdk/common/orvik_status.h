#pragma once
// Names of receive statuses and client states (constant texts; "?" for a value not in the table).
#include <cstdint>

// The name of the status's low 8 bits. The Halvard build has no names for 96 and 97.
const char* orvik_rxstatus_to_string(uint32_t status);
// "NONE", "DISCONNECTED", "RESOLVING", "CONNECTING", "CONNECTED", "DISCONNECTING", "ERROR".
const char* orvik_client_state_to_string(int state);
