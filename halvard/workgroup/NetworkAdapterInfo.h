#pragma once
// The host's adapters that carry an IPv6 link-local address, each with its MAC address, interface
// index and name. The workgroup's heartbeats and sessions run over link-local addresses, so every
// socket names the adapter it goes through; the first adapter is the current one, whose MAC gives
// the host's own workgroup id.
//
// Enumeration: one record per link-local address (fe80::) of every interface but loopback, in
// interface order; then each Ethernet link-layer entry gives its MAC and index to the first record
// of its interface. Records of other link types keep MAC 0 and index 0.
#include "workgroup/MyLock.h"

#include "device/netif/HostInterfaceScan.h"

#include <functional>
#include <string>
#include <vector>

#include "KLIB/ktypes.h"

class NetworkAdapterInfo {
public:
    struct AdapterData {
        u64 macAddress = 0;           // 48 bits, first address byte most significant; 0 without Ethernet entry
        u32 interfaceIndex = 0;       // 0 without Ethernet entry
        u8 linkLocalAddress[16] = {}; // network order
        std::string description;
        std::string name;
        std::string addressText; // eight groups of four lower-case hex digits
    };
    using AdapterList = std::vector<AdapterData*>;
    // Where the enumeration reads the host's interfaces (tests hand in made-up tables).
    using InterfaceScanner = std::function<QList<HostInterface>()>;

    NetworkAdapterInfo();
    explicit NetworkAdapterInfo(InterfaceScanner scanner);
    ~NetworkAdapterInfo();
    NetworkAdapterInfo(const NetworkAdapterInfo&) = delete;
    NetworkAdapterInfo& operator=(const NetworkAdapterInfo&) = delete;

    // Rebuilds the own list; true when at least one adapter received a MAC address.
    [[nodiscard]] bool init();
    // Deletes the records of list and fills it by the same enumeration; the own list stays.
    [[nodiscard]] bool createNicInfo(AdapterList& list);
    void deleteNicInfo();
    static void deleteNicInfo(AdapterList& list);
    // Takes over the records of list (the caller must not delete them).
    void setNicInfo(AdapterList* list);
    // Copies the pointers of the own list; the records stay owned here.
    void getNicInfo(AdapterList& list) const;

    u64 getCurrentMACAddress();
    u32 getCurrentInterfaceIndex();
    std::wstring getCurrentInterfaceName();
    std::wstring getInterfaceName(u32 interfaceIndex);
    u32 getNumOfAdapter();
    // Valid until the list is replaced or rebuilt.
    AdapterData* getAdapterData(int i);
    int getAdapterDataIndex(const u8* address);
    int getAdapterDataIndex(u64 mac);
    // The MAC inside a modified EUI-64 interface identifier; uses no adapter state.
    static u64 IPAdrsToMacAdr(const u8* address);
    // Compares a fresh enumeration with the own list by MAC addresses; replaces the list when
    // they differ.
    bool isChangedNIC();

    // The enumeration over one table of interfaces.
    [[nodiscard]] static bool buildAdapterList(const QList<HostInterface>& interfaces, AdapterList& list);

private:
    AdapterData* currentAdapter();

    InterfaceScanner m_scanner;
    char m_textArea[1026] = {}; // cleared by every enumeration; nothing reads it
    std::string m_text;
    AdapterList m_adapters;
    int m_currentIndex = 0;
    MyLock m_lock;
};
