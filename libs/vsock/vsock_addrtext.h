#pragma once
// Text forms of netc_addr: dotted quads and IPv6 group notation. Used beyond the socket layer
// (device and update code), so they keep no state and never allocate.
#include "vsock/vsock_types.h"

// 0; VSOCK_E_PARAM for a NULL argument or a family other than 4 and 6; 0x80000000 or
// VSOCK_E_FAIL for malformed text (out is left alone then).
s32 vsock_pton(s32 family, const char* text, netc_addr* out);

// 0; VSOCK_E_PARAM for NULL, size 0 or a family other than 4 and 6; 0x80000000 when the text and
// its NUL do not fit (nothing is written).
s32 vsock_ntop(const netc_addr* address, char* buffer, u32 size);
