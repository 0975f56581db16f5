#pragma once
// A scripted stand-in for the system's DNS-SD library, installed as the SDK's table of DNS-SD
// entry points for its lifetime. Each reference is a socketpair: a queued answer writes one
// byte to the far end, so a peek, select() and the event loop see it as they see the library's
// socket, and processing a result reads that byte and runs the answer. The script reaches what
// Avahi's library cannot: daemon versions, shared connections, refused calls, more-coming
// batches and reconfirms.
#include "dnssd/nt_dnssd_calls.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct _DNSServiceRef_t {
    int fds[2] = {-1, -1}; // fds[0] is the reference's socket
    // An operation started on a shared connection (flag 0x4000): its answers come through the
    // parent's socket; it has none of its own.
    _DNSServiceRef_t* parent = nullptr;
    bool dead = false;
    std::deque<std::function<DNSServiceErrorType()>> answers;
    // What the operation was asked for (browse, resolve, query).
    std::string kind;
    DNSServiceFlags flags = 0;
    uint32_t interface_index = 0;
    std::string name, regtype, domain;
    uint16_t rrtype = 0;
    DNSServiceBrowseReply browse_reply = nullptr;
    DNSServiceResolveReply resolve_reply = nullptr;
    DNSServiceQueryRecordReply query_reply = nullptr;
    void* context = nullptr;
};

namespace dnssdtest {

struct Reconfirm {
    DNSServiceFlags flags;
    uint32_t interface_index;
    std::string fullname;
    uint16_t rrtype;
    uint16_t rrclass;
    std::vector<uint8_t> rdata;
};

class FakeDnsSd {
public:
    FakeDnsSd();
    ~FakeDnsSd();
    FakeDnsSd(const FakeDnsSd&) = delete;
    FakeDnsSd& operator=(const FakeDnsSd&) = delete;

    // The script.
    uint32_t daemon_version = 0;
    DNSServiceErrorType daemon_version_error = kDNSServiceErr_NoError;
    DNSServiceErrorType create_error = kDNSServiceErr_NoError;  // create_connection
    DNSServiceErrorType request_error = kDNSServiceErr_NoError; // browse, resolve, query
    DNSServiceErrorType reconfirm_error = kDNSServiceErr_NoError;

    // Queues an answer on the reference: it runs (and returns its result) inside process_result.
    void queue(DNSServiceRef ref, std::function<DNSServiceErrorType()> answer);
    // Queues a browse, resolve or query reply to the reference's callback.
    void queue_browse(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface_index, const std::string& name,
                      const std::string& regtype, const std::string& domain,
                      DNSServiceErrorType error = kDNSServiceErr_NoError);
    void queue_resolve(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface_index, const std::string& fullname,
                       const std::string& host, uint16_t port_network_order, const std::vector<uint8_t>& txt,
                       DNSServiceErrorType error = kDNSServiceErr_NoError);
    // The daemon closes the reference's connection.
    void hang_up(DNSServiceRef ref);

    // What the SDK did.
    std::vector<DNSServiceRef> live;       // references not yet deallocated, in creation order
    std::vector<DNSServiceRef> operations; // browse, resolve and query references ever made (live or not)
    std::vector<Reconfirm> reconfirms;
    int process_calls = 0;
    int deallocations = 0;

    static FakeDnsSd* current();
    DNSServiceRef make_ref(const char* kind);
    // A new operation: on the shared connection *ref when flags ask for it, else with a socket.
    DNSServiceRef make_operation(const char* kind, DNSServiceFlags flags, DNSServiceRef shared);

private:
    nt_dnssd_calls calls_{};
};

} // namespace dnssdtest
