#pragma once
// What the update-mode TFTP server may serve, and to whom: the names of this run's firmware files
// (the file as chosen and its version-1 rewrite) and the IPv4 addresses of the devices being
// upgraded. Every other name (the wizard's logs share the folder) and every other host get
// nothing. The upgrade page fills it when it places the files and empties it when they go; the
// TFTP worker asks it on its own thread for each request, so it is locked inside.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TftpServeList {
public:
    // From now on serves names (as the devices are told them) to addresses (network order), in
    // place of what was served before.
    void serve(std::vector<std::string> names, std::vector<uint32_t> addresses);
    void clear();
    // Whether the file requested as name (compared byte for byte) may go to the host at address
    // (network order; 0, an unknown address, never).
    bool allows(const char* name, uint32_t address) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::vector<uint32_t> m_addresses;
};
