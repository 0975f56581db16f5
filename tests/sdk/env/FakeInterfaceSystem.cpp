/*
 * Answers the interface code's questions about links and addresses from a table held in memory.
 * The constructor installs a function table whose static functions reach the object through
 * current_, so just one object can serve at a time, and the destructor puts the earlier table
 * back. An address read builds a heap list, links first and addresses after them, and the matching
 * free deletes it; listsHeld_ is the difference between the two. The link queries look up the same
 * links by name or index.
 */
#include "FakeInterfaceSystem.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netpacket/packet.h>

namespace envtest {

FakeInterfaceSystem* FakeInterfaceSystem::current_ = nullptr;

namespace {

// One getifaddrs entry with the storage its pointers point into.
struct Entry {
    // The pointers in head are set to the members below, so an Entry has to stay where it was
    // allocated once it is linked.
    ifaddrs head{};
    std::string name;
    sockaddr_storage address{};
    sockaddr_storage netmask{};
};

} // namespace

FakeInterfaceSystem::FakeInterfaceSystem(std::vector<FakeLink> links, std::vector<FakeAddress> addresses)
    : links_(std::move(links)), addresses_(std::move(addresses))
{
    // Positional initialisation: the order here must follow the order of the members in
    // zup_interface_system.
    table_ = zup_interface_system{getAddresses, freeAddresses, nameToIndex, openQueries,
                                  closeQueries, linkKinds,     isWireless,  linkSpeed};
    // Set before the table is installed, because the static functions dereference current_ without
    // a check.
    current_ = this;
    previous_ = zup_interface_set_system(&table_);
}

FakeInterfaceSystem::~FakeInterfaceSystem()
{
    // The earlier table goes back first, so these functions are no longer installed when current_
    // becomes null.
    zup_interface_set_system(previous_);
    current_ = nullptr;
}

const FakeLink* FakeInterfaceSystem::find(const std::string& name) const
{
    for (const FakeLink& link : links_) {
        if (link.name == name)
            return &link;
    }
    return nullptr;
}

int FakeInterfaceSystem::getAddresses(ifaddrs** list)
{
    FakeInterfaceSystem& self = *current_;
    // A failed read leaves *list untouched and is not counted as held, so the caller has nothing
    // to free.
    if (self.addressListError_ != 0) {
        errno = self.addressListError_;
        return -1;
    }
    std::vector<Entry*> entries;
    for (const FakeLink& link : self.links_) {
        auto* entry = new Entry;
        entry->name = link.name;
        auto* packet = reinterpret_cast<sockaddr_ll*>(&entry->address);
        packet->sll_family = AF_PACKET;
        packet->sll_ifindex = link.index;
        packet->sll_hatype = link.hardwareType;
        packet->sll_halen = 6;
        std::memcpy(packet->sll_addr, link.mac.data(), 6);
        entry->head.ifa_flags = link.flags;
        entries.push_back(entry);
    }
    for (const FakeAddress& address : self.addresses_) {
        auto* entry = new Entry;
        entry->name = address.name;
        auto* in = reinterpret_cast<sockaddr_in*>(&entry->address);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, address.address.c_str(), &in->sin_addr);
        auto* mask = reinterpret_cast<sockaddr_in*>(&entry->netmask);
        mask->sin_family = AF_INET;
        inet_pton(AF_INET, address.netmask.c_str(), &mask->sin_addr);
        // A label is cut off to find its link: "va:1" gives "va". Without a colon, find gives npos
        // and the whole name is used.
        const FakeLink* link = self.find(address.name.substr(0, address.name.find(':')));
        entry->head.ifa_flags = link ? link->flags : 0;
        entry->head.ifa_netmask = reinterpret_cast<sockaddr*>(&entry->netmask);
        entries.push_back(entry);
    }
    // Linking waits until the entries exist, since ifa_next needs the address of the following
    // one.
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry* entry = entries[i];
        entry->head.ifa_name = &entry->name[0];
        entry->head.ifa_addr = reinterpret_cast<sockaddr*>(&entry->address);
        entry->head.ifa_next = i + 1 < entries.size() ? &entries[i + 1]->head : nullptr;
        // ifa_data is free for the fake: it points back at the whole entry.
        entry->head.ifa_data = entry;
    }
    *list = entries.empty() ? nullptr : &entries.front()->head;
    // An empty list counts as held too; freeing its null pointer lowers the count again.
    ++self.listsHeld_;
    return 0;
}

void FakeInterfaceSystem::freeAddresses(ifaddrs* list)
{
    while (list) {
        // The next pointer lives inside the entry, so it is read before the delete.
        ifaddrs* next = list->ifa_next;
        delete static_cast<Entry*>(list->ifa_data);
        list = next;
    }
    --current_->listsHeld_;
}

unsigned FakeInterfaceSystem::nameToIndex(const char* name)
{
    const std::string text(name);
    const FakeLink* link = current_->find(text.substr(0, text.find(':')));
    // 0 stands for an unknown name, as with if_nametoindex.
    return link ? static_cast<unsigned>(link->index) : 0;
}

zup_error_t FakeInterfaceSystem::openQueries(int* queries)
{
    *queries = 7;
    return current_->queriesResult_;
}

void FakeInterfaceSystem::closeQueries(int) {}

zup_error_t FakeInterfaceSystem::linkKinds(zup_interface_link_kind* links, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Emptied first, so an index that matches no link reports an empty kind.
        links[i].kind[0] = '\0';
        for (const FakeLink& link : current_->links_) {
            if (static_cast<uint32_t>(link.index) == links[i].index)
                std::strncpy(links[i].kind, link.kind.c_str(), sizeof links[i].kind - 1);
        }
    }
    return ZUP_ERR_SUCCESS;
}

int FakeInterfaceSystem::isWireless(int, const char* name)
{
    const FakeLink* link = current_->find(name);
    return link && link->wireless ? 1 : 0;
}

zup_error_t FakeInterfaceSystem::linkSpeed(int, const char* name, uint32_t* speed)
{
    const FakeLink* link = current_->find(name);
    if (!link)
        return ZUP_ERR_NODEV;
    // The speed is written on success alone; with another result the caller's value stays as it
    // was.
    if (link->settings == ZUP_ERR_SUCCESS)
        *speed = link->speed;
    return link->settings;
}

} // namespace envtest
