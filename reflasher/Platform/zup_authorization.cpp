/*
 * Decides whether the process may bind low ports and configure interfaces, either as effective
 * root or through two effective capabilities. The configure step only repeats that check, and the
 * apply step works on the process ids alone.
 */
#include "Platform/zup_authorization.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool capabilityEffective(const __user_cap_data_struct (&data)[2], int capability)
{
    // Version 3 data holds 64 capability bits in two 32-bit words: capability 12 is bit 12 of word
    // 0, capability 33 bit 1 of word 1.
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

bool bothCapabilitiesEffective()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[2] = {};
    // Pid 0 asks about the calling thread; a failed query counts as not privileged.
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return capabilityEffective(data, CAP_NET_BIND_SERVICE) && capabilityEffective(data, CAP_NET_ADMIN);
}

} // namespace

int zup_auth_check_permissions()
{
    if (geteuid() == 0 || bothCapabilitiesEffective())
        return ZUP_AUTH_OK;
    return ZUP_AUTH_CANCELLED;
}

int zup_auth_configure_permissions()
{
    if (zup_auth_check_permissions() == ZUP_AUTH_OK)
        return ZUP_AUTH_OK;
    // Granting capabilities is the install step's business, run by root.
    return ZUP_AUTH_FAILED;
}

int zup_auth_apply_permissions()
{
    if (setuid(geteuid()) != 0) {
        std::fprintf(stderr, "Setuid failed: %s\n", std::strerror(errno));
        return ZUP_AUTH_CANCELLED;
    }
    if (setgid(getegid()) != 0) {
        std::fprintf(stderr, "Setgid failed: %s\n", std::strerror(errno));
        return ZUP_AUTH_CANCELLED;
    }
    return ZUP_AUTH_OK;
}
