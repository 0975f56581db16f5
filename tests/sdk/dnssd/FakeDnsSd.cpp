/*
 * Replaces the SDK's DNS-SD calls with functions that act on one current fake object, which holds
 * both the scripted errors and the record of what was called. Constructing the fake installs the
 * table; destroying it removes the table and frees what remains. A queued answer is stored on the
 * reference whose socket carries it and is paired with one byte, and processing a result consumes
 * both together. Operations on a shared connection borrow the parent's socket and queue, so their
 * answers check that the operation is still alive before calling back.
 */
#include "FakeDnsSd.h"

#include <algorithm>
#include <cassert>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dnssdtest {

namespace {

// The table's functions take no argument that could carry the fake, so they reach it through this
// pointer, which allows one fake at a time.
FakeDnsSd* g_fake = nullptr;

DNSServiceErrorType fake_create_connection(DNSServiceRef* ref)
{
    FakeDnsSd* fake = FakeDnsSd::current();
    if (fake->create_error != kDNSServiceErr_NoError)
        return fake->create_error;
    *ref = fake->make_ref("connection");
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType fake_daemon_version(uint32_t* version)
{
    *version = FakeDnsSd::current()->daemon_version;
    return FakeDnsSd::current()->daemon_version_error;
}

int fake_ref_sock_fd(DNSServiceRef ref)
{
    if (ref && ref->parent)
        return ref->parent->fds[0];
    return ref ? ref->fds[0] : -1;
}

DNSServiceErrorType fake_process_result(DNSServiceRef ref)
{
    FakeDnsSd* fake = FakeDnsSd::current();
    ++fake->process_calls;
    char byte = 0;
    // This read blocks when nothing is queued, so a caller has to peek first. It fails after a
    // hang-up once the queued bytes are used up, and on an operation with a parent, whose own
    // descriptor is -1.
    if (read(ref->fds[0], &byte, 1) != 1 || ref->answers.empty())
        return kDNSServiceErr_Unknown;
    // Taken off the queue before it runs, because the answer may deallocate this reference, which
    // clears the queue and can delete the object. For the same reason ref is not touched after the
    // call.
    auto answer = std::move(ref->answers.front());
    ref->answers.pop_front();
    return answer();
}

void fake_ref_deallocate(DNSServiceRef ref)
{
    FakeDnsSd* fake = FakeDnsSd::current();
    ++fake->deallocations;
    fake->live.erase(std::remove(fake->live.begin(), fake->live.end(), ref), fake->live.end());
    if (ref->parent) {
        ref->dead = true; // its answers still queued on the parent are skipped
        return;
    }
    // A shared connection ends the operations started on it.
    for (DNSServiceRef sub : fake->live)
        if (sub->parent == ref)
            sub->dead = true;
    // The connection's operations leave the live list with it, without raising the deallocation
    // count, which counts calls.
    fake->live.erase(
        std::remove_if(fake->live.begin(), fake->live.end(), [ref](DNSServiceRef sub) { return sub->parent == ref; }),
        fake->live.end());
    close(ref->fds[0]);
    if (ref->fds[1] >= 0)
        close(ref->fds[1]);
    ref->fds[0] = ref->fds[1] = -1;
    ref->answers.clear();
    // Operations stay readable for the test's checks; connections go.
    if (std::find(fake->operations.begin(), fake->operations.end(), ref) == fake->operations.end())
        delete ref;
}

// *ref is read as well as written: with the shared flag it comes in holding the connection and
// goes out holding the new operation. A refused request leaves it untouched and records nothing.
DNSServiceErrorType fake_browse(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index,
                                const char* regtype, const char* domain, DNSServiceBrowseReply callback, void* context)
{
    FakeDnsSd* fake = FakeDnsSd::current();
    if (fake->request_error != kDNSServiceErr_NoError)
        return fake->request_error;
    *ref = fake->make_operation("browse", flags, *ref);
    (*ref)->flags = flags;
    (*ref)->interface_index = interface_index;
    (*ref)->regtype = regtype ? regtype : "";
    (*ref)->domain = domain ? domain : "";
    (*ref)->browse_reply = callback;
    (*ref)->context = context;
    // Being listed here keeps the object past its deallocation; the fake's destructor frees it.
    fake->operations.push_back(*ref);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType fake_resolve(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index, const char* name,
                                 const char* regtype, const char* domain, DNSServiceResolveReply callback,
                                 void* context)
{
    FakeDnsSd* fake = FakeDnsSd::current();
    if (fake->request_error != kDNSServiceErr_NoError)
        return fake->request_error;
    *ref = fake->make_operation("resolve", flags, *ref);
    (*ref)->flags = flags;
    (*ref)->interface_index = interface_index;
    (*ref)->name = name ? name : "";
    (*ref)->regtype = regtype ? regtype : "";
    (*ref)->domain = domain ? domain : "";
    (*ref)->resolve_reply = callback;
    (*ref)->context = context;
    fake->operations.push_back(*ref);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType fake_query_record(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index,
                                      const char* fullname, uint16_t rrtype, uint16_t,
                                      DNSServiceQueryRecordReply callback, void* context)
{
    FakeDnsSd* fake = FakeDnsSd::current();
    if (fake->request_error != kDNSServiceErr_NoError)
        return fake->request_error;
    *ref = fake->make_operation("query", flags, *ref);
    (*ref)->flags = flags;
    (*ref)->interface_index = interface_index;
    (*ref)->name = fullname ? fullname : "";
    (*ref)->rrtype = rrtype;
    (*ref)->query_reply = callback;
    (*ref)->context = context;
    fake->operations.push_back(*ref);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType fake_reconfirm_record(DNSServiceFlags flags, uint32_t interface_index, const char* fullname,
                                          uint16_t rrtype, uint16_t rrclass, uint16_t rdlen, const void* rdata)
{
    FakeDnsSd* fake = FakeDnsSd::current();
    const auto* bytes = static_cast<const uint8_t*>(rdata);
    // The bytes are copied so that the record outlives the call. A null rdata gives an empty
    // vector whatever rdlen says.
    fake->reconfirms.push_back(Reconfirm{flags, interface_index, fullname ? fullname : "", rrtype, rrclass,
                                         std::vector<uint8_t>(bytes, bytes + (bytes ? rdlen : 0))});
    return fake->reconfirm_error;
}

} // namespace

FakeDnsSd::FakeDnsSd()
{
    assert(!g_fake);
    g_fake = this;
    calls_ = nt_dnssd_calls{fake_create_connection, fake_daemon_version, fake_ref_sock_fd,
                            fake_process_result,    fake_ref_deallocate, fake_browse,
                            fake_resolve,           fake_query_record,   fake_reconfirm_record};
    nt_dnssd_calls_set(&calls_);
}

FakeDnsSd::~FakeDnsSd()
{
    nt_dnssd_calls_set(nullptr);
    // References still live here were never deallocated. Those with a parent own no socket and are
    // freed through the operations list below; a connection is only in this list, so it is deleted
    // at once.
    for (DNSServiceRef ref : live) {
        if (ref->parent)
            continue;
        close(ref->fds[0]);
        if (ref->fds[1] >= 0)
            close(ref->fds[1]);
        if (std::find(operations.begin(), operations.end(), ref) == operations.end())
            delete ref;
    }
    for (DNSServiceRef ref : operations)
        delete ref;
    g_fake = nullptr;
}

FakeDnsSd* FakeDnsSd::current()
{
    assert(g_fake);
    return g_fake;
}

DNSServiceRef FakeDnsSd::make_ref(const char* kind)
{
    auto* ref = new _DNSServiceRef_t;
    ref->kind = kind;
    [[maybe_unused]] const int made = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ref->fds);
    assert(made == 0);
    live.push_back(ref);
    return ref;
}

DNSServiceRef FakeDnsSd::make_operation(const char* kind, DNSServiceFlags flags, DNSServiceRef shared)
{
    // The flag alone is not enough: with no connection to attach to, the operation gets its own
    // socket.
    if (!(flags & 0x4000) || !shared)
        return make_ref(kind);
    auto* ref = new _DNSServiceRef_t;
    ref->kind = kind;
    ref->parent = shared;
    live.push_back(ref);
    return ref;
}

void FakeDnsSd::queue(DNSServiceRef ref, std::function<DNSServiceErrorType()> answer)
{
    DNSServiceRef carrier = ref;
    if (ref->parent) {
        carrier = ref->parent;
        // The dead flag is tested when the answer runs, not when it is queued. An operation
        // deallocated in between still uses up its turn and byte on the parent, but its callback
        // is not called.
        answer = [ref, inner = std::move(answer)]() { return ref->dead ? kDNSServiceErr_NoError : inner(); };
    }
    carrier->answers.push_back(std::move(answer));
    // Works only before hang_up, which leaves -1 as the far end.
    [[maybe_unused]] const ssize_t written = write(carrier->fds[1], "a", 1);
    assert(written == 1);
}

void FakeDnsSd::queue_browse(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface_index,
                             const std::string& name, const std::string& regtype, const std::string& domain,
                             DNSServiceErrorType error)
{
    // Captures by value, strings included, because the answer runs after this function has
    // returned.
    queue(ref, [=]() {
        ref->browse_reply(ref, flags, interface_index, error, name.c_str(), regtype.c_str(), domain.c_str(),
                          ref->context);
        return kDNSServiceErr_NoError;
    });
}

void FakeDnsSd::queue_resolve(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface_index,
                              const std::string& fullname, const std::string& host, uint16_t port_network_order,
                              const std::vector<uint8_t>& txt, DNSServiceErrorType error)
{
    queue(ref, [=]() {
        ref->resolve_reply(ref, flags, interface_index, error, fullname.c_str(), host.c_str(), port_network_order,
                           static_cast<uint16_t>(txt.size()), txt.data(), ref->context);
        return kDNSServiceErr_NoError;
    });
}

void FakeDnsSd::hang_up(DNSServiceRef ref)
{
    // The reference's socket now reads as end of file once earlier bytes are drained. The -1 keeps
    // deallocation from closing the far end twice.
    close(ref->fds[1]);
    ref->fds[1] = -1;
}

} // namespace dnssdtest
