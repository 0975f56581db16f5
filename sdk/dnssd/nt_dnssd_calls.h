#pragma once
// The one table through which every DNS-SD call of the SDK goes: the system library's entry
// points, or in tests a scripted fake (whose references must still give a socket that select()
// and a peek serve as the library's do).
//
// Avahi's compatibility library has no shared connections and no property query: its table
// reports daemon version 0, and its create-connection and reconfirm entries answer
// kDNSServiceErr_Unsupported.
#include <dns_sd.h>

#include <cstdint>

struct nt_dnssd_calls {
    DNSServiceErrorType (*create_connection)(DNSServiceRef* ref);
    // The daemon's version (the "DaemonVersion" property); 0 and version 0 where the library
    // cannot tell.
    DNSServiceErrorType (*daemon_version)(uint32_t* version);
    int (*ref_sock_fd)(DNSServiceRef ref);
    DNSServiceErrorType (*process_result)(DNSServiceRef ref);
    void (*ref_deallocate)(DNSServiceRef ref);
    DNSServiceErrorType (*browse)(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index,
                                  const char* regtype, const char* domain, DNSServiceBrowseReply callback,
                                  void* context);
    DNSServiceErrorType (*resolve)(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index,
                                   const char* name, const char* regtype, const char* domain,
                                   DNSServiceResolveReply callback, void* context);
    DNSServiceErrorType (*query_record)(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index,
                                        const char* fullname, uint16_t rrtype, uint16_t rrclass,
                                        DNSServiceQueryRecordReply callback, void* context);
    DNSServiceErrorType (*reconfirm_record)(DNSServiceFlags flags, uint32_t interface_index, const char* fullname,
                                            uint16_t rrtype, uint16_t rrclass, uint16_t rdlen, const void* rdata);
};

// The table in use (the library's unless one was set).
const nt_dnssd_calls* nt_dnssd_calls_get();
// NULL returns to the library's table. Set it before any DNS-SD object exists; the table must
// outlive its use.
void nt_dnssd_calls_set(const nt_dnssd_calls* calls);
// The library's own table.
const nt_dnssd_calls* nt_dnssd_calls_library();
