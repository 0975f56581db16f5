#include "dnssd/nt_dnssd_calls.h"

#include <atomic>

namespace {

// No property query exists here: the version is unknown (0), which keeps connections separate.
DNSServiceErrorType library_daemon_version(uint32_t* version)
{
    *version = 0;
    return kDNSServiceErr_NoError;
}

// The library's reconfirm prints three warning lines and does nothing: refuse it here.
DNSServiceErrorType library_reconfirm_record(DNSServiceFlags, uint32_t, const char*, uint16_t, uint16_t, uint16_t,
                                             const void*)
{
    return kDNSServiceErr_Unsupported;
}

const nt_dnssd_calls kLibraryCalls = {
    DNSServiceCreateConnection, library_daemon_version,  DNSServiceRefSockFD,
    DNSServiceProcessResult,    DNSServiceRefDeallocate, DNSServiceBrowse,
    DNSServiceResolve,          DNSServiceQueryRecord,   library_reconfirm_record,
};

std::atomic<const nt_dnssd_calls*> g_calls{&kLibraryCalls};

} // namespace

const nt_dnssd_calls* nt_dnssd_calls_get()
{
    return g_calls.load(std::memory_order_acquire);
}

void nt_dnssd_calls_set(const nt_dnssd_calls* calls)
{
    g_calls.store(calls ? calls : &kLibraryCalls, std::memory_order_release);
}

const nt_dnssd_calls* nt_dnssd_calls_library()
{
    return &kLibraryCalls;
}
