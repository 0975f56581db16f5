#pragma once
// Links and addresses from a table, in place of the system's sources of the interface list, for
// links a test machine cannot make (wireless, vlan, bond, more than 32 links). Installed for the
// object's lifetime; one at a time per process.
#include "env/zup_interface_system.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace envtest {

struct FakeLink {
    std::string name;
    unsigned short hardwareType; // ARPHRD_ETHER, ARPHRD_LOOPBACK, ARPHRD_NONE ...
    int index;
    std::array<uint8_t, 6> mac;
    unsigned flags; // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, IFF_MULTICAST
    std::string kind = "";
    bool wireless = false;
    zup_error_t settings = ZUP_ERR_SUCCESS; // the link-settings query's result
    uint32_t speed = 1000;
};

// An IPv4 address under a name as getifaddrs lists it ("va:1" for a labelled one).
struct FakeAddress {
    std::string name;
    std::string address;
    std::string netmask;
};

class FakeInterfaceSystem {
public:
    FakeInterfaceSystem(std::vector<FakeLink> links, std::vector<FakeAddress> addresses);
    ~FakeInterfaceSystem();
    FakeInterfaceSystem(const FakeInterfaceSystem&) = delete;
    FakeInterfaceSystem& operator=(const FakeInterfaceSystem&) = delete;

    // The next reads of the address list fail with this errno (0: they succeed).
    void failAddressList(int error) { addressListError_ = error; }
    // Opening the queries fails with this result (0: it succeeds).
    void failQueries(zup_error_t result) { queriesResult_ = result; }
    // How many address lists are still held (each read must be freed).
    int listsHeld() const { return listsHeld_; }

private:
    static FakeInterfaceSystem* current_;
    static int getAddresses(ifaddrs** list);
    static void freeAddresses(ifaddrs* list);
    static unsigned nameToIndex(const char* name);
    static zup_error_t openQueries(int* queries);
    static void closeQueries(int queries);
    static zup_error_t linkKinds(zup_interface_link_kind* links, size_t count);
    static int isWireless(int queries, const char* name);
    static zup_error_t linkSpeed(int queries, const char* name, uint32_t* speed);
    const FakeLink* find(const std::string& name) const;

    std::vector<FakeLink> links_;
    std::vector<FakeAddress> addresses_;
    int addressListError_ = 0;
    zup_error_t queriesResult_ = ZUP_ERR_SUCCESS;
    int listsHeld_ = 0;
    zup_interface_system table_{};
    const zup_interface_system* previous_ = nullptr;
};

} // namespace envtest
