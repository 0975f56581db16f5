#pragma once
// The test's own select() loop over a routing device set.
#include "WaitUntil.h"
#include "routing/src/nr_devices.h"

#include <chrono>
#include <functional>
#include <sys/select.h>

namespace devicesetloop {

// One pass: wait up to wait_ms for the set's sockets, then process what is ready.
inline zup_error_t pass(nr_devices* devices, int wait_ms)
{
    orvik_sockets sockets;
    orvik_sockets_clear(&sockets);
    nr_devices_get_sockets(devices, &sockets);
    timeval wait{0, wait_ms * 1000};
    if (select(sockets.limit, &sockets.read, nullptr, nullptr, &wait) < 0)
        orvik_sockets_clear(&sockets);
    return nr_devices_process(devices, &sockets);
}

// Passes (one_pass each) until done() or the bound; false at the bound.
inline bool runUntil(const std::function<bool()>& done, const std::function<void()>& one_pass, int bound_ms)
{
    return testsupport::waitUntil(done, bound_ms, one_pass);
}

} // namespace devicesetloop
